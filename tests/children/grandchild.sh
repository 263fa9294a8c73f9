# Leaves a process behind that keeps the output open
echo started
sleep 30 &
echo done
