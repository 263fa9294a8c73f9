# A wrapper that does not exec its programmer, as build scripts do: it starts
# one in the background and waits for it, trapping TERM. With $2 "stubborn"
# the programmer ignores TERM. Both write their process ids to $1, the
# programmer once it is ready.
trap 'echo wrapper: stopped' TERM
echo $$ >"$1"
if [ "$2" = stubborn ]; then
    sh -c 'trap "" TERM; echo $$ >>"$1"; exec sleep 300' programmer "$1" &
else
    sh -c 'echo $$ >>"$1"; exec sleep 300' programmer "$1" &
fi
echo wrapper: waiting
wait
