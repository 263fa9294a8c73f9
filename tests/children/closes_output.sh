# Closes its output and keeps running
echo bye
exec >/dev/null 2>&1
sleep 30
