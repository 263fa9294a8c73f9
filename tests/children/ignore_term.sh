trap '' TERM
echo running
while :; do sleep 1; done
