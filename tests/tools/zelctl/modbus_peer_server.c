/* An analyser's register map served by libmodbus, so that zelctl's framing is checked against
 * an implementation that is not ours. Usage:
 *   modbus_peer_server tcp [OPTION...]         prints "modbus-tcp 127.0.0.1:PORT"
 *   modbus_peer_server rtu DEVICE [OPTION...]  prints "rtu DEVICE"
 * Options: --station-register N (register 0); --holding ADDRESS=VALUE and --input ADDRESS=VALUE
 * (any register, after the analyser's values are filled in); --refuse-writes (every write is
 * answered with exception 3, illegal data value); --ignore-writes (every write is acknowledged
 * and nothing is stored, as a meter that drops its settings would); --log FILE (one line per
 * request: "FUNCTION FIRST-REGISTER COUNT" in decimal, written as it arrives). Serves until
 * killed. */
#include <arpa/inet.h>
#include <errno.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static void Fill(modbus_mapping_t* map, int stationRegister) {
    uint16_t* holding = map->tab_registers;
    uint16_t* input = map->tab_input_registers;
    holding[0] = (uint16_t)stationRegister;
    holding[1] = 4;      /* port configuration 9600, 8, N, 1 */
    holding[4] = 0x0001; /* model code 0x0001E240 = 123456: three-line */
    holding[5] = 0xE240;
    holding[7] = 31;  /* hardware 3.1 */
    holding[8] = 207; /* software 20.7 */
    holding[12] = 3;
    holding[50] = 150;
    holding[250] = 250;
    holding[450] = 350;
    const int bases[4] = {632, 732, 832, 932};
    for (int i = 0; i < 4; ++i) {
        input[bases[i]] = (uint16_t)(i + 2);
        input[bases[i] + 1] = (uint16_t)i; /* threshold i * 65536 + 1000 + i */
        input[bases[i] + 2] = (uint16_t)(1000 + i);
        input[bases[i] + 7] = (uint16_t)(60 + i);
    }
}

/* Sets "ADDRESS=VALUE" in `table`; 0 when the text is not that or the address is beyond it. */
static int SetRegister(uint16_t* table, const char* text) {
    unsigned address = 0;
    unsigned value = 0;
    if (sscanf(text, "%u=%u", &address, &value) != 2 || address >= 1000 || value > 0xFFFF) {
        return 0;
    }
    table[address] = (uint16_t)value;
    return 1;
}

struct Behaviour {
    int refuseWrites;
    int ignoreWrites;
    modbus_mapping_t* scratch; /* takes the writes that are acknowledged and dropped */
    FILE* log;
};

/* Answers `query` from `map`, or refuses or drops it when it is a write and the behaviour says
 * so; logs it first. */
static void Answer(modbus_t* ctx, const uint8_t* query, int length, modbus_mapping_t* map,
                   const struct Behaviour* behaviour) {
    const uint8_t* pdu = query + modbus_get_header_length(ctx);
    const int function = pdu[0];
    if (behaviour->log != NULL) {
        fprintf(behaviour->log, "%d %d %d\n", function, pdu[1] << 8 | pdu[2], pdu[3] << 8 | pdu[4]);
        fflush(behaviour->log);
    }
    if (function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS) {
        if (behaviour->refuseWrites) {
            modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            return;
        }
        if (behaviour->ignoreWrites) {
            modbus_reply(ctx, query, length, behaviour->scratch);
            return;
        }
    }
    modbus_reply(ctx, query, length, map);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: modbus_peer_server tcp|rtu DEVICE [OPTION...]\n");
        return 64;
    }
    const int rtu = strcmp(argv[1], "rtu") == 0;
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 1000, 1000);
    /* The analyser has one address space: the threshold blocks are read as input registers and
     * written with function 16, which libmodbus stores among the holding registers. (The input
     * table it allocated is left unused; the peer lives until it is killed.) */
    map->tab_input_registers = map->tab_registers;
    Fill(map, 1);
    struct Behaviour behaviour = {0, 0, modbus_mapping_new(0, 0, 1000, 1000), NULL};
    for (int i = rtu ? 3 : 2; i < argc; ++i) {
        const int hasValue = i + 1 < argc;
        if (strcmp(argv[i], "--refuse-writes") == 0) {
            behaviour.refuseWrites = 1;
        } else if (strcmp(argv[i], "--ignore-writes") == 0) {
            behaviour.ignoreWrites = 1;
        } else if (strcmp(argv[i], "--log") == 0 && hasValue) {
            behaviour.log = fopen(argv[++i], "w");
            if (behaviour.log == NULL) {
                fprintf(stderr, "modbus_peer_server: %s: %s\n", argv[i], strerror(errno));
                return 1;
            }
        } else if (strcmp(argv[i], "--station-register") == 0 && hasValue) {
            map->tab_registers[0] = (uint16_t)atoi(argv[++i]);
        } else if (strcmp(argv[i], "--holding") == 0 && hasValue &&
                   SetRegister(map->tab_registers, argv[i + 1])) {
            ++i;
        } else if (strcmp(argv[i], "--input") == 0 && hasValue &&
                   SetRegister(map->tab_input_registers, argv[i + 1])) {
            ++i;
        } else {
            fprintf(stderr, "modbus_peer_server: bad option: %s\n", argv[i]);
            return 64;
        }
    }
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];

    if (rtu) {
        if (argc < 3) {
            return 64;
        }
        modbus_t* ctx = modbus_new_rtu(argv[2], 9600, 'N', 8, 1);
        modbus_set_slave(ctx, 1);
        if (ctx == NULL || modbus_connect(ctx) != 0) {
            fprintf(stderr, "modbus_peer_server: %s: %s\n", argv[2], modbus_strerror(errno));
            return 1;
        }
        printf("rtu %s\n", argv[2]);
        fflush(stdout);
        for (;;) {
            const int length = modbus_receive(ctx, query);
            if (length > 0) {
                Answer(ctx, query, length, map, &behaviour);
            }
        }
    }

    modbus_t* ctx = modbus_new_tcp("127.0.0.1", 0);
    const int listener = modbus_tcp_listen(ctx, 4);
    struct sockaddr_in local;
    socklen_t size = sizeof local;
    if (listener < 0 || getsockname(listener, (struct sockaddr*)&local, &size) != 0) {
        fprintf(stderr, "modbus_peer_server: listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    printf("modbus-tcp 127.0.0.1:%d\n", ntohs(local.sin_port));
    fflush(stdout);
    int server = listener;
    for (;;) {
        if (modbus_tcp_accept(ctx, &server) < 0) {
            continue;
        }
        for (;;) {
            const int length = modbus_receive(ctx, query);
            if (length < 0) {
                break;
            }
            if (length > 0) {
                Answer(ctx, query, length, map, &behaviour);
            }
        }
        close(modbus_get_socket(ctx));
        server = listener;
    }
}
