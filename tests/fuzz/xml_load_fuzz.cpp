// XmlDocument::Load on any bytes. A file that loads is saved, loaded again and must come back
// as the same document: the writer never produces what the reader refuses or reads otherwise.
#include <string>

#include "config/utf.h"
#include "config/xml_document.h"
#include "fuzz_input.h"

namespace {

bool HasSurrogate(const std::u16string& text) {
    for (char16_t unit : text) {
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. Only such input is
// read exactly; the lenient reader turns anything else into text the writer may not reproduce
// (an overlong '/' or space inside a name, a lone surrogate that is dropped, U+0000 at which
// the writer stops).
bool ValidUtf8(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t lead = data[i];
        std::size_t extra = lead < 0x80                    ? 0
                            : lead >= 0xC2 && lead <= 0xDF ? 1
                            : lead >= 0xE0 && lead <= 0xEF ? 2
                            : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                           : 9;
        if (extra == 9 || extra > size - i - 1) {
            return false;
        }
        std::uint32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) {
                return false;
            }
            code = code << 6 | (data[i + k] & 0x3F);
        }
        const std::uint32_t shortest[] = {0, 0x80, 0x800, 0x10000};
        if (code < shortest[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return false;
        }
        i += extra + 1;
    }
    return true;
}

// Names and attributes are decoded when read and escaped when written, so they round-trip
// whatever characters they hold. Lenient decoding can still leave names the writer cannot give
// back: one that starts or ends in '/' (read back as a closing or a self-closing tag), one
// holding a space (read back as name and attributes), U+0000 (the writer stops there) or a lone
// surrogate (dropped). Such trees are left out of the comparison.
bool NamesRoundTrip(const XmlNode& node) {
    if (node.name->find_first_of(std::u16string(u" \0", 2)) != std::u16string::npos ||
        (!node.name->empty() && (node.name->back() == u'/' || node.name->front() == u'/')) ||
        HasSurrogate(*node.name)) {
        return false;
    }
    for (const auto& child : node.children) {
        if (!NamesRoundTrip(*child)) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& input = ScratchFile("in.xcfg");
    const std::string& saved = ScratchFile("saved.xcfg");
    if (!WriteScratch(input, data, size)) {
        return 0;
    }
    XmlDocument first;
    if (!first.Load(input)) {
        FUZZ_CHECK(first.Root() == nullptr);
        return 0;
    }
    FUZZ_CHECK(first.Root() != nullptr);
    FUZZ_CHECK(first.FileName() == input);
    const std::string bytes = first.Serialize();
    first.SetFileName(saved);
    FUZZ_CHECK(first.Save());

    if (!NamesRoundTrip(*first.Root())) {
        return 0;
    }
    XmlDocument second;
    FUZZ_CHECK(second.Load(saved));
    const std::string again = second.Serialize();
    // The writer's own output is a fixed point: read back and written again, it is unchanged.
    second.SetFileName(saved);
    FUZZ_CHECK(second.Save());
    XmlDocument third;
    FUZZ_CHECK(third.Load(saved));
    FUZZ_CHECK(third.Serialize() == again);
    // Input read exactly comes back unchanged from the first reading already.
    if (ValidUtf8(data, size)) {
        FUZZ_CHECK(again == bytes);
    }
    return 0;
}
