echo "avrdude: AVR device initialized and ready to accept instructions"
echo "avrdude: 86 bytes of flash verified" >&2
