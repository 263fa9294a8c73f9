// Blinks an LED on PB0 of an ATmega8 running from its internal 1 MHz clock.
#define F_CPU 1000000UL

#include <avr/io.h>
#include <util/delay.h>

int main(void)
{
    DDRB |= _BV(DDB0);
    for (;;) {
        PORTB ^= _BV(PORTB0);
        _delay_ms(500);
    }
}
