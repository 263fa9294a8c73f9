printf 'a\000b\000checksum mismatch\n'
