#!/usr/bin/python3
"""A ZEL Three as pymodbus (Debian's python3-pymodbus) serves it: an independent Modbus stack
standing in for the meter, over Modbus TCP and over RTU frames in TCP, on 127.0.0.1 port 0.

Unit 1 holds a whole meter. Holding and input registers are one block, as on the meter, whose
settings are written as holding registers and read back as input registers. Unit 4 holds only
the identification, so reading its electrical parameters draws pymodbus's own exception 2. Any
other unit draws pymodbus's gateway answer for a missing device, exception 11.

Prints "modbus-tcp PORT" and "rtu-tcp PORT" once both listen, then serves until killed.
"""

import asyncio
import logging

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer
from pymodbus.transaction import ModbusRtuFramer, ModbusSocketFramer

MODEL_THREE = 67368  # the model code, high half in register 4, low half in 5


def meter_image():
    registers = [0] * 1000
    registers[0] = 1  # station number
    registers[1] = 0  # port configuration: 9600, 8, E, 1
    registers[4], registers[5] = MODEL_THREE >> 16, MODEL_THREE & 0xFFFF
    registers[7], registers[8] = 12, 105  # hardware 1.2, software 10.5
    registers[12] = 0  # working mode
    for line, ratio_register in enumerate((50, 250, 450)):
        registers[ratio_register] = 100 + line
    # Per line L1, L2, L3 and III: measure, threshold (32 bits, high half first), delay.
    for base, measure, threshold, delay in ((632, 1, 2305, 10), (732, 2, 50, 11),
                                            (832, 3, 400, 12), (932, 1, 15, 30)):
        registers[base] = measure
        registers[base + 1], registers[base + 2] = threshold >> 16, threshold & 0xFFFF
        registers[base + 7] = delay
    return registers


def unit(registers):
    block = ModbusSequentialDataBlock(0, registers)
    return ModbusSlaveContext(hr=block, ir=block, zero_mode=True)


async def main():
    context = ModbusServerContext(slaves={1: unit(meter_image()), 4: unit(meter_image()[:13])},
                                  single=False)
    tasks = []
    for name, framer in (("modbus-tcp", ModbusSocketFramer), ("rtu-tcp", ModbusRtuFramer)):
        server = ModbusTcpServer(context, framer=framer, address=("127.0.0.1", 0))
        tasks.append(asyncio.create_task(server.serve_forever()))
        await server.serving
        print(name, server.server.sockets[0].getsockname()[1], flush=True)
    await asyncio.gather(*tasks)


if __name__ == "__main__":
    # pymodbus logs every closed connection and every exception it sends as an error.
    for name in list(logging.root.manager.loggerDict):
        logging.getLogger(name).setLevel(logging.CRITICAL)
    asyncio.run(main())
