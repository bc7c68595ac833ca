#include "csv_text.h"

namespace {

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool IsBlank(const std::vector<std::string>& fields) {
    return fields.size() == 1 && fields[0].empty();
}

}  // namespace

std::string SplitCsv(const std::string& text, std::vector<CsvRecord>& records) {
    size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int line = 1;
    CsvRecord record{line, {}};
    std::string field;
    bool quoted = false;  // the field so far came from quotes: its spaces stay
    auto endField = [&] {
        record.fields.push_back(quoted ? field : Trimmed(field));
        field.clear();
        quoted = false;
    };
    auto endRecord = [&] {
        endField();
        if (!IsBlank(record.fields)) {
            records.push_back(std::move(record));
        }
        record = CsvRecord{line, {}};
    };
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"' && Trimmed(field).empty() && !quoted) {
            // A quoted field: up to the closing quote, "" standing for one quote.
            const int opened = line;
            field.clear();
            ++at;
            for (;;) {
                if (at >= text.size()) {
                    return "line " + std::to_string(opened) + ": a quoted field is not closed";
                }
                if (text[at] == '"') {
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                line += text[at] == '\n' ? 1 : 0;
                field += text[at++];
            }
            quoted = true;
            // Only spaces may follow before the next comma or line end.
            while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
                ++at;
            }
            if (at < text.size() && text[at] != ',' && text[at] != '\n' && text[at] != '\r') {
                return "line " + std::to_string(line) + ": text after a quoted field";
            }
            continue;
        }
        if (c == ',') {
            endField();
        } else if (c == '\n' || (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')) {
            at += c == '\r' ? 1 : 0;
            ++line;
            endRecord();
        } else {
            field += c;
        }
        ++at;
    }
    if (!field.empty() || quoted || !record.fields.empty()) {
        endRecord();
    }
    return {};
}

std::string CsvField(const std::string& field) {
    const bool plain = field.find_first_of(",\"\r\n") == std::string::npos &&
                       (field.empty() || (field.front() != ' ' && field.back() != ' '));
    if (plain) {
        return field;
    }
    std::string quoted = "\"";
    for (char c : field) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

std::string CsvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        line += (i > 0 ? "," : "") + CsvField(fields[i]);
    }
    return line + "\n";
}
