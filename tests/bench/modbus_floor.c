// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of a whole-process read: libmodbus reads holding register 0 of station 1 and
// nothing else, so a process costs its start, the library and the line. With a count it reads
// that many times back to back and prints how many answered.
//
// Usage: modbus_floor DEVICE BAUD [COUNT]
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DEVICE BAUD [COUNT]\n", argv[0]);
        return 1;
    }
    const int count = argc > 3 ? atoi(argv[3]) : 1;
    modbus_t* ctx = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (ctx == NULL || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "%s: %s\n", argv[1], modbus_strerror(errno));
        return 2;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    int answered = 0;
    uint16_t value = 0;
    for (int i = 0; i < count; ++i) {
        answered += modbus_read_registers(ctx, 0, 1, &value) == 1;
    }
    modbus_close(ctx);
    modbus_free(ctx);
    if (count == 1) {
        printf("%u\n", value);
    } else {
        printf("%d of %d\n", answered, count);
    }
    return answered == count ? 0 : 3;
}
