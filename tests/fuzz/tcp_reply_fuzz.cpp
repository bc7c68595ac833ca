// Modbus TCP reply judging fed in pieces: identifiers, length fields, unit identifiers,
// functions and byte counts of any value, replies cut anywhere, the two "try again" exceptions
// at any point. Only a reply that answers the read (its registers, or one exception code) may
// end other than Failed once framed.
//
// Input: transaction identifier (2), station, first register (2), register count (2); then
// pieces, each a length byte and that many bytes.
#include "fuzz_input.h"
#include "modbus/modbus_transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint16_t id = in.Word();
    const std::uint8_t station = in.Byte();
    const std::uint16_t first = in.Word();
    const std::uint16_t count = in.Word();

    XCModBusTransaction t;
    t.BuildReadRequest(station, first, count, 3);
    std::vector<std::uint8_t> held;  // what the transaction should hold: the model to compare
    while (!in.Empty() && t.GetState() == TransactionState::Pending) {
        std::vector<std::uint8_t> piece = in.Take(in.Byte());
        for (std::uint8_t byte : piece) {
            if (held.size() < XCModBusTransaction::kBufferSize) {
                held.push_back(byte);
            }
        }
        const int result = t.OnTcpData(id, piece.data(), static_cast<int>(piece.size()));
        const int n = static_cast<int>(held.size());
        FUZZ_CHECK(result == 0 || result == 5 || result == 6);
        const bool framed =
            n >= 8 && (held[0] << 8 | held[1]) == id && n == (held[4] << 8 | held[5]) + 6;
        // What answers a read of `count` registers with function 3: the registers with their
        // byte count, or an exception with its one code byte.
        const bool exception = framed && held[7] == 0x83 && n == 9;
        const bool registers = framed && held[7] == 3 && n == 9 + 2 * count && held[8] == 2 * count;
        if (result != 0) {
            FUZZ_CHECK(exception && held[6] == station && held[8] == result);
            FUZZ_CHECK(t.GetState() == TransactionState::Pending && t.GetReceivedLength() == 0);
            held.clear();
            continue;
        }
        switch (t.GetState()) {
            case TransactionState::Pending:
                FUZZ_CHECK(!framed);
                FUZZ_CHECK(t.GetReceivedLength() == n);
                break;
            case TransactionState::Failed:
                FUZZ_CHECK(framed && (held[6] != station || (!exception && !registers)));
                break;
            case TransactionState::Exception:
                FUZZ_CHECK(exception && held[6] == station);
                FUZZ_CHECK(t.GetReceivedLength() == 3 && t.GetExceptionCode() == held[8]);
                break;
            case TransactionState::Done:
                FUZZ_CHECK(registers && held[6] == station);
                FUZZ_CHECK(t.GetReceivedLength() == n - 6 && t.GetExceptionCode() == 0);
                // The PDU now starts the buffer, as an RTU reply without its CRC would.
                for (int i = 0; i < n - 6; ++i) {
                    FUZZ_CHECK(t.GetBuffer()[i] == held[static_cast<std::size_t>(6 + i)]);
                }
                for (int k = 0; k < count; ++k) {
                    const int at = 6 + 3 + 2 * k;
                    FUZZ_CHECK(t.GetRegisterValue(first + k) == (held[at] << 8 | held[at + 1]));
                }
                break;
            default:
                FUZZ_CHECK(!"a Modbus TCP reply can only end Failed, Exception or Done");
        }
    }
    return 0;
}
