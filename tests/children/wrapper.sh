# A wrapper that does not exec its programmer, as build scripts do: it starts
# one in the background, writes both process ids to $1, and waits for it,
# trapping TERM. With $2 "stubborn" the programmer ignores TERM.
trap 'echo wrapper: stopped' TERM
if [ "$2" = stubborn ]; then
    sh -c 'trap "" TERM; exec sleep 300' &
else
    sleep 300 &
fi
echo "$$ $!" >"$1"
echo wrapper: waiting
wait
