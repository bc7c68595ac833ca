#include "sim_responder.h"

#include <cstdlib>

#include "modbus/modbus_crc.h"

namespace {

bool ParseCount(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != text.npos) {
        return false;
    }
    value = std::atoi(text.c_str());
    return value >= low && value <= high;
}

void AppendCrc(Bytes& frame) {
    const std::uint16_t crc = ModbusCrc16(frame.data(), static_cast<int>(frame.size()));
    frame.push_back(static_cast<std::uint8_t>(crc));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

constexpr int kMbapLength = 7;  // header up to and including the unit identifier

}  // namespace

bool ParseFault(const std::string& text, SimFault& fault) {
    using Kind = SimFault::Kind;
    static const struct {
        const char* name;
        Kind kind;
    } kPlain[] = {{"silent", Kind::Silent},
                  {"bad-crc", Kind::BadCrc},
                  {"wrong-station", Kind::WrongStation},
                  {"split", Kind::Split},
                  {"busy-once", Kind::BusyOnce}};
    for (const auto& entry : kPlain) {
        if (text == entry.name) {
            fault = {entry.kind, 0};
            return true;
        }
    }
    const std::string exception = "exception:";
    const std::string silentAfter = "silent-after:";
    if (text.rfind(exception, 0) == 0) {
        fault.kind = Kind::Exception;
        return ParseCount(text.substr(exception.size()), 1, 255, fault.value);
    }
    if (text.rfind(silentAfter, 0) == 0) {
        fault.kind = Kind::SilentAfter;
        return ParseCount(text.substr(silentAfter.size()), 0, 1000000, fault.value);
    }
    return false;
}

bool SimResponder::Answers() {
    if (fault_.kind == SimFault::Kind::Silent) {
        return false;
    }
    if (fault_.kind == SimFault::Kind::SilentAfter && answered_ >= fault_.value) {
        return false;
    }
    ++answered_;
    return true;
}

std::vector<SimDevice*> SimResponder::Addressed(int station, const LineFilter& hears) {
    std::vector<SimDevice*> addressed;
    for (SimDevice& meter : meters_) {
        const SimDeviceState& state = meter.State();
        if ((station == 0 || state.station == station) && (!hears || hears(state.portConfig))) {
            addressed.push_back(&meter);
        }
    }
    return addressed;
}

std::vector<Bytes> SimResponder::Act(const std::vector<SimDevice*>& meters, const std::uint8_t* pdu,
                                     int length, bool broadcast) {
    std::vector<Bytes> answers;
    if (fault_.kind == SimFault::Kind::Exception && !broadcast) {
        answers.assign(meters.size(),
                       ExceptionPdu(pdu[0], static_cast<std::uint8_t>(fault_.value)));
        return answers;
    }
    std::vector<SimDevice> before;
    const bool writes = pdu[0] == 6 || pdu[0] == 16;
    if (writes) {
        for (const SimDevice* meter : meters) {
            before.push_back(*meter);
        }
    }
    bool changed = false;
    for (size_t k = 0; k < meters.size(); ++k) {
        answers.push_back(meters[k]->AnswerPdu(pdu, length));
        changed = changed || (writes && meters[k]->Revision() != before[k].Revision());
    }
    if (changed && keep_ && !keep_()) {
        // A write the device cannot keep is not confirmed: the master learns it failed.
        for (size_t k = 0; k < meters.size(); ++k) {
            *meters[k] = before[k];
            answers[k] = ExceptionPdu(pdu[0], kExceptionServerDeviceFailure);
        }
    }
    return answers;
}

std::vector<Bytes> SimResponder::Pieces(Bytes reply) const {
    if (fault_.kind != SimFault::Kind::Split || reply.size() < 2) {
        return {std::move(reply)};
    }
    const auto half = reply.begin() + static_cast<long>(reply.size() / 2);
    return {Bytes(reply.begin(), half), Bytes(half, reply.end())};
}

std::vector<Bytes> SimResponder::AnswerRtu(const std::uint8_t* frame, int length,
                                           const LineFilter& hears) {
    if (length < 4) {
        return {};
    }
    const std::uint16_t crc = ModbusCrc16(frame, length - 2);
    if (frame[length - 2] != static_cast<std::uint8_t>(crc) ||
        frame[length - 1] != static_cast<std::uint8_t>(crc >> 8)) {
        return {};
    }
    if (frame[0] == 0) {
        // Broadcast: every device acts on a write, none answers.
        if (frame[1] == 6 || frame[1] == 16) {
            Act(Addressed(0, hears), frame + 1, length - 3, true);
        }
        return {};
    }
    const std::vector<SimDevice*> addressed = Addressed(frame[0], hears);
    if (addressed.empty() || !Answers()) {
        return {};
    }
    const std::vector<Bytes> answers = Act(addressed, frame + 1, length - 3);
    std::uint8_t address = frame[0];
    if (fault_.kind == SimFault::Kind::WrongStation) {
        address = static_cast<std::uint8_t>(address + 1);
    }
    Bytes reply = {address};
    reply.insert(reply.end(), answers[0].begin(), answers[0].end());
    AppendCrc(reply);
    if (fault_.kind == SimFault::Kind::BadCrc || addressed.size() > 1) {
        reply.back() ^= 0xFF;
    }
    return Pieces(std::move(reply));
}

std::vector<Bytes> SimResponder::AnswerModbusTcp(const std::uint8_t* message, int length,
                                                 bool& firstOnConnection) {
    if (length < kMbapLength + 1 || message[2] != 0 || message[3] != 0) {
        return {};
    }
    const bool first = firstOnConnection;
    firstOnConnection = false;
    if (!Answers()) {
        return {};
    }
    const std::uint8_t* pdu = message + kMbapLength;
    const int pduLength = length - kMbapLength;
    const std::uint8_t unit = message[6];
    std::vector<SimDevice*> addressed;
    if (unit != 0) {
        addressed = Addressed(unit, {});
    }
    // A device reached by its own address needs no unit identifier: 255 is the one advised for
    // that, 0 the one many masters send.
    if (addressed.empty() && (unit == 0 || unit == 255) && meters_.size() == 1) {
        addressed.push_back(&meters_[0]);
    }
    Bytes answer;
    if (addressed.empty()) {
        answer = ExceptionPdu(pdu[0], kExceptionGatewayTargetFailedToRespond);
    } else if (fault_.kind == SimFault::Kind::BusyOnce && first) {
        answer = ExceptionPdu(pdu[0], kExceptionServerDeviceBusy);
    } else {
        answer = Act(addressed, pdu, pduLength)[0];
        if (addressed.size() > 1) {
            answer = ExceptionPdu(pdu[0], kExceptionGatewayTargetFailedToRespond);
        }
    }
    std::uint8_t replyUnit = unit;
    if (fault_.kind == SimFault::Kind::WrongStation) {
        replyUnit = static_cast<std::uint8_t>(replyUnit + 1);
    }
    const int following = static_cast<int>(answer.size()) + 1;
    Bytes reply = {message[0],
                   message[1],
                   0,
                   0,
                   static_cast<std::uint8_t>(following >> 8),
                   static_cast<std::uint8_t>(following),
                   replyUnit};
    reply.insert(reply.end(), answer.begin(), answer.end());
    return Pieces(std::move(reply));
}
