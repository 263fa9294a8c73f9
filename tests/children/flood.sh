# $1 bytes of NULs with no line end, then a phrase
head -c "$1" /dev/zero
echo ' verification error'
