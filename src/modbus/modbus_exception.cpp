#include "modbus/modbus_exception.h"

const char* ModbusExceptionName(int code) {
    switch (code) {
        case kExceptionIllegalFunction:
            return "ILLEGAL FUNCTION";
        case kExceptionIllegalDataAddress:
            return "ILLEGAL DATA ADDRESS";
        case kExceptionIllegalDataValue:
            return "ILLEGAL DATA VALUE";
        case kExceptionServerDeviceFailure:
            return "SERVER DEVICE FAILURE";
        case kExceptionAcknowledge:
            return "ACKNOWLEDGE";
        case kExceptionServerDeviceBusy:
            return "SERVER DEVICE BUSY";
        case kExceptionNegativeAcknowledge:
            return "NEGATIVE ACKNOWLEDGE";
        case kExceptionMemoryParityError:
            return "MEMORY PARITY ERROR";
        case kExceptionGatewayPathUnavailable:
            return "GATEWAY PATH UNAVAILABLE";
        case kExceptionGatewayTargetFailedToRespond:
            return "GATEWAY TARGET DEVICE FAILED TO RESPOND";
        default:
            return "";
    }
}
