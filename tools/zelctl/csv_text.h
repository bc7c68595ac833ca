// CSV as spreadsheets write it: comma-separated fields, a field in double quotes when it holds a
// comma, a quote or a line break, a quote inside doubled. For batch plans and reports.
#pragma once

#include <string>
#include <vector>

struct CsvRecord {
    int line = 0;  // the line of the text where the record starts, from 1
    std::vector<std::string> fields;
};

// Splits `text` into records. Takes LF and CRLF line ends and skips a UTF-8 byte-order mark;
// blank lines are no records. Spaces around an unquoted field are dropped. Returns an empty
// string, or what is wrong ("line 7: a quoted field is not closed"); `records` holds the records
// before the fault.
std::string SplitCsv(const std::string& text, std::vector<CsvRecord>& records);

// `field` as one CSV field: in double quotes when it needs them.
std::string CsvField(const std::string& field);

// The fields as one CSV line, ended by a line feed.
std::string CsvLine(const std::vector<std::string>& fields);
