/*
 * simboard: a simulated Arduino-Uno-like board for testing avrdude without hardware.
 *
 * An ATmega328P at 16 MHz (libsimavr) runs the Optiboot bootloader; its UART0 is
 * bridged to a pseudo-terminal, so `avrdude -c arduino -P <pty> -p m328p ...` really
 * programs and reads back the simulated flash through Optiboot.
 *
 * Board behaviour:
 *  - A client opening the pty (avrdude) resets the chip into the bootloader, like the
 *    DTR auto-reset of a real board.
 *  - The chip never leaves the bootloader: whenever Optiboot starts the application
 *    (time-out, 'leave programming mode', bad command) the chip is reset into the
 *    bootloader again.  The application itself is never executed.
 *  - Flash contents persist for the life of the process (across avrdude runs).
 *  - The simulation is paced to real time while a client is connected and paused
 *    while none is.
 *  - With -m ("mute") the UART receives nothing, so the board never answers, like a
 *    board without bootloader or a wrong port.
 *  - With -s XXXXXX the bootloader reports that device signature instead of 1E950F
 *    (e.g. -s 000000 gives avrdude's "Invalid device signature" path).
 *
 * Usage: simboard [-l LINKPATH] [-b OPTIBOOT.hex] [-m] [-s SIGNATURE] [-v]
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <getopt.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "sim_avr.h"
#include "sim_hex.h"
#include "avr_uart.h"

#define REG_MCUSR    0x54    /* data-space address of MCUSR on the ATmega328P */
#define BIT_EXTRF    (1 << 1)
#define REG_UCSR0B   0xC1
#define BIT_RXEN0    (1 << 4)
#define FREQ         16000000u
#define SLICE        2000    /* instructions simulated between I/O checks */

static const char *default_boot =
	"/usr/share/arduino/hardware/arduino/avr/bootloaders/optiboot/optiboot_atmega328.hex";

static volatile sig_atomic_t stop_requested;
static avr_t *avr;
static uint32_t boot_start;         /* first byte of the bootloader = reset vector */
static avr_irq_t *uart_in;
static int master = -1;
static int verbose, mute;
static int rx_blocked;               /* UART input FIFO full (XOFF) */
static uint8_t rxbuf[4096];          /* bytes from the pty not yet given to the UART */
static size_t rx_len, rx_pos;
static unsigned long resets, clients;

static void on_signal(int sig) { (void)sig; stop_requested = 1; }

static uint64_t now_ns(void)
{
	struct timespec ts;
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return (uint64_t)ts.tv_sec * 1000000000u + ts.tv_nsec;
}

/* UART0 -> pty */
static void on_uart_tx(avr_irq_t *irq, uint32_t value, void *param)
{
	uint8_t c = (uint8_t)value;
	(void)irq; (void)param;
	if (write(master, &c, 1) != 1 && verbose)
		fprintf(stderr, "simboard: dropped output byte 0x%02x\n", c);
}
static void on_uart_xon(avr_irq_t *irq, uint32_t v, void *p) { (void)irq; (void)v; (void)p; rx_blocked = 0; }
static void on_uart_xoff(avr_irq_t *irq, uint32_t v, void *p) { (void)irq; (void)v; (void)p; rx_blocked = 1; }

/* Reset the chip and make the bootloader believe it was an external (RESET pin) reset. */
static void board_reset(const char *why)
{
	avr_reset(avr);
	avr->pc = boot_start;
	avr->data[REG_MCUSR] = BIT_EXTRF;
	rx_blocked = 0;
	resets++;
	if (verbose)
		fprintf(stderr, "simboard: reset into bootloader (%s)\n", why);
}

/* pty -> UART0, as fast as the UART FIFO accepts and only once the receiver is on */
static void feed_uart(void)
{
	if (mute)
		rx_pos = rx_len;
	else if (!(avr->data[REG_UCSR0B] & BIT_RXEN0))
		return;
	while (rx_pos < rx_len && !rx_blocked)
		avr_raise_irq(uart_in, rxbuf[rx_pos++]);
	if (rx_pos == rx_len)
		rx_pos = rx_len = 0;
}

/* Poll the pty master for up to timeout_ns. Returns 0 if the client hung up. */
static int poll_pty(uint64_t timeout_ns)
{
	struct pollfd pf = { .fd = master, .events = rx_len ? 0 : POLLIN }; /* POLLHUP always */
	struct timespec ts = { timeout_ns / 1000000000u, timeout_ns % 1000000000u };
	if (ppoll(&pf, 1, &ts, NULL) <= 0)
		return 1;
	if (pf.revents & POLLIN) {
		ssize_t n = read(master, rxbuf, sizeof rxbuf);
		if (n > 0) {
			rx_len = (size_t)n;
			rx_pos = 0;
			return 1;
		}
	}
	if (pf.revents & (POLLHUP | POLLERR))
		return 0;
	return 1;
}

/*
 * Load the bootloader image.  Debian's optiboot_atmega328.hex (rebuilt with gcc 5) is 532
 * bytes at 0x7E00, i.e. 20 bytes run past the end of the 32 KiB flash.  Its code uses only
 * relative jumps/calls, so an image that overflows is moved down to end at the last flash
 * byte (Optiboot's separate 2-byte version word at 0x7FFE is then dropped).
 */
static int load_bootloader(const char *path)
{
	ihex_chunk_p chunks = NULL;
	int n = read_ihex_chunks(path, &chunks), main_chunk = 0;
	if (n <= 0) {
		fprintf(stderr, "simboard: cannot read %s%s\n", path,
			path == default_boot ? " (Debian's package arduino-core-avr has it)" : "");
		return -1;
	}
	for (int i = 1; i < n; i++)
		if (chunks[i].size > chunks[main_chunk].size)
			main_chunk = i;
	uint32_t base = chunks[main_chunk].baseaddr, size = chunks[main_chunk].size;
	if (size > avr->flashend + 1) {
		fprintf(stderr, "simboard: %s does not fit into flash\n", path);
		return -1;
	}
	if (base + size > avr->flashend + 1) {
		uint32_t moved = avr->flashend + 1 - size;
		fprintf(stderr, "simboard: bootloader 0x%04x-0x%04x overruns flash, loaded at 0x%04x instead\n",
			base, base + size - 1, moved);
		base = moved;
	}
	avr_loadcode(avr, chunks[main_chunk].data, size, base);
	for (int i = 0; i < n; i++) /* small extra records (version word) unless overlapped */
		if (i != main_chunk && chunks[i].baseaddr + chunks[i].size <= avr->flashend + 1 &&
		    (chunks[i].baseaddr + chunks[i].size <= base || chunks[i].baseaddr >= base + size))
			avr_loadcode(avr, chunks[i].data, chunks[i].size, chunks[i].baseaddr);
	free_ihex_chunks(chunks);
	boot_start = base;
	return 0;
}

/* Optiboot answers STK_READ_SIGN with "ldi r24,S0; rcall putch; ldi r24,S1; ...": patch S0-S2. */
static int is_ldi_r24(const uint8_t *p, uint8_t k) { return p[0] == (0x80 | (k & 0xF)) && p[1] == (0xE0 | (k >> 4)); }
static void put_ldi_r24(uint8_t *p, uint8_t k) { p[0] = 0x80 | (k & 0xF); p[1] = 0xE0 | (k >> 4); }

static int patch_signature(uint32_t sig)
{
	for (uint32_t a = boot_start; a + 10 <= avr->flashend + 1; a += 2) {
		uint8_t *p = avr->flash + a;
		if (is_ldi_r24(p, avr->signature[0]) && is_ldi_r24(p + 4, avr->signature[1]) &&
		    is_ldi_r24(p + 8, avr->signature[2])) {
			put_ldi_r24(p, sig >> 16);
			put_ldi_r24(p + 4, sig >> 8);
			put_ldi_r24(p + 8, sig);
			return 0;
		}
	}
	fprintf(stderr, "simboard: signature code not found in the bootloader\n");
	return -1;
}

static int open_pty(const char *link)
{
	int slave;
	char name[256];
	struct termios tio;

	if (openpty(&master, &slave, name, NULL, NULL) < 0) {
		perror("simboard: openpty");
		return -1;
	}
	/* Raw mode, so nothing is echoed back into the UART before avrdude configures the port. */
	tcgetattr(slave, &tio);
	cfmakeraw(&tio);
	tcsetattr(slave, TCSANOW, &tio);
	close(slave); /* from now on POLLHUP on the master means "no client connected" */
	fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
	fcntl(master, F_SETFD, FD_CLOEXEC);

	if (link) {
		unlink(link);
		if (symlink(name, link) < 0) {
			perror("simboard: symlink");
			return -1;
		}
	}
	printf("simboard: pty %s%s%s\n", name, link ? " linked as " : "", link ? link : "");
	fflush(stdout);
	return 0;
}

int main(int argc, char **argv)
{
	const char *link = NULL, *boot = default_boot, *sig = NULL;
	int opt, connected = 0;
	uint64_t t0 = 0, sim = 0; /* wall-clock start and simulated ns since the client connected */

	while ((opt = getopt(argc, argv, "l:b:ms:v")) != -1) {
		switch (opt) {
		case 'l': link = optarg; break;
		case 'b': boot = optarg; break;
		case 'm': mute = 1; break;
		case 's': sig = optarg; break;
		case 'v': verbose = 1; break;
		default:
			fprintf(stderr, "usage: %s [-l LINKPATH] [-b OPTIBOOT.hex] [-m] [-s SIGNATURE] [-v]\n", argv[0]);
			return 2;
		}
	}

	avr = avr_make_mcu_by_name("atmega328p");
	if (!avr) {
		fprintf(stderr, "simboard: libsimavr has no atmega328p core\n");
		return 1;
	}
	avr_init(avr);
	avr->frequency = FREQ;
	avr->log = verbose ? LOG_WARNING : LOG_ERROR;
	/* Fuses of an Uno (BOOTSZ=256 words, BOOTRST); informational, reset_pc does the work. */
	avr->fuse[AVR_FUSE_LOW] = 0xFF;
	avr->fuse[AVR_FUSE_HIGH] = 0xDE;
	avr->fuse[AVR_FUSE_EXT] = 0xFD;
	if (load_bootloader(boot) < 0)
		return 1;
	avr->reset_pc = boot_start;
	if (sig && patch_signature((uint32_t)strtoul(sig, NULL, 16)) < 0)
		return 1;

	uint32_t flags = 0; /* no console echo of UART output, no poll-sleep: we pace ourselves */
	avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
	uart_in = avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
	avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), on_uart_tx, NULL);
	avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), on_uart_xon, NULL);
	avr_irq_register_notify(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF), on_uart_xoff, NULL);

	struct sigaction sa = { .sa_handler = on_signal };
	sigaction(SIGTERM, &sa, NULL);
	sigaction(SIGINT, &sa, NULL);
	signal(SIGPIPE, SIG_IGN);

	if (open_pty(link) < 0)
		return 1;
	board_reset("power on");

	while (!stop_requested) {
		if (!connected) {
			/* Simulation paused until a client opens the pty (POLLHUP ends). */
			struct pollfd pf = { .fd = master, .events = POLLIN };
			if (poll(&pf, 1, 0) >= 0 && (pf.revents & POLLHUP)) {
				usleep(5000);
				continue;
			}
			connected = 1;
			clients++;
			rx_len = rx_pos = 0;
			board_reset("client opened the port");
			t0 = now_ns();
			sim = 0;
			continue;
		}

		avr_cycle_count_t c = avr->cycle;
		for (int i = 0; i < SLICE; i++) {
			int state = avr_run(avr);
			if (avr->pc < boot_start)
				board_reset("bootloader started the application");
			else if (state == cpu_Done || state == cpu_Crashed)
				board_reset("core stopped");
		}
		sim += (avr->cycle >= c ? avr->cycle - c : avr->cycle) * 1000u / (FREQ / 1000000u);
		feed_uart();

		/* Pace to real time; wake up early when the client sends something. */
		uint64_t wall = now_ns() - t0;
		if (sim > wall) {
			if (!poll_pty(sim - wall))
				connected = 0;
		} else {
			if (wall - sim > 100000000u) /* host too slow: do not try to catch up */
				sim = wall;
			if (!poll_pty(0))
				connected = 0;
		}
		if (!connected && verbose)
			fprintf(stderr, "simboard: client closed the port\n");
	}

	if (link)
		unlink(link);
	close(master);
	avr_terminate(avr);
	fprintf(stderr, "simboard: stopped (clients=%lu resets=%lu)\n", clients, resets);
	return 0;
}
