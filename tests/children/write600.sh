# 600 bytes in a single write
printf '%0600d' 0
