// The standard Modbus exception codes and their names, named here once.
#pragma once

// The code a device puts behind an exception reply (function code + 0x80). Code 9 has no
// standard meaning.
enum ModbusExceptionCode : int {
    kExceptionIllegalFunction = 1,
    kExceptionIllegalDataAddress = 2,
    kExceptionIllegalDataValue = 3,
    kExceptionServerDeviceFailure = 4,
    // The device has taken the request and will answer later: keep waiting.
    kExceptionAcknowledge = 5,
    // The device is busy with something else: send the request again later.
    kExceptionServerDeviceBusy = 6,
    kExceptionNegativeAcknowledge = 7,
    kExceptionMemoryParityError = 8,
    kExceptionGatewayPathUnavailable = 10,
    kExceptionGatewayTargetFailedToRespond = 11,
};

// The standard name of exception `code` ("SERVER DEVICE BUSY"), or an empty string for a code
// that has none.
const char* ModbusExceptionName(int code);
