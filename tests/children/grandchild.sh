# Leaves a process behind that keeps the output open; its id goes to $1
echo started
sleep 30 &
echo $! >"${1:-/dev/null}"
echo done
