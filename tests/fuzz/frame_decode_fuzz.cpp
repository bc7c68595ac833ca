// The frame decoder fed any bytes, as a monitor meets them on a noisy line: it must give one
// line of text for each, read nothing outside the frame and the request, and call a CRC good only
// where a bitwise CRC agrees.
//
// Input: mode (bit 0: Modbus TCP, bit 1: a reply, bit 2: with a request), request length, the
// request, then the frame.
#include "fuzz_input.h"
#include "modbus/frame_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t mode = in.Byte();
    const FrameFraming framing = (mode & 1) != 0 ? FrameFraming::ModbusTcp : FrameFraming::Rtu;
    const FrameDirection direction =
        (mode & 2) != 0 ? FrameDirection::Reply : FrameDirection::Request;
    const std::vector<std::uint8_t> request = in.Take(in.Byte());
    const std::vector<std::uint8_t> frame = in.Rest();

    const std::string text =
        DecodeFrame(frame, direction, framing,
                    (mode & 4) != 0 ? std::span<const std::uint8_t>(request)
                                    : std::span<const std::uint8_t>());
    FUZZ_CHECK(!text.empty());
    for (char c : text) {
        FUZZ_CHECK(c >= ' ' && c <= '~');
    }
    if (framing == FrameFraming::Rtu && text.find("; CRC good") != std::string::npos) {
        // Some whole frame at the start of the bytes carries its CRC.
        bool found = false;
        for (std::size_t length = 4; length <= frame.size() && !found; ++length) {
            const std::uint16_t crc = BitwiseCrc16(frame.data(), length - 2);
            found = frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
        }
        FUZZ_CHECK(found);
    }
    FUZZ_CHECK(FrameHex(frame).size() == (frame.empty() ? 0 : 3 * frame.size() - 1));
    return 0;
}
