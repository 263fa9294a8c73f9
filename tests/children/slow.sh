# Writes a line, another after a pause, and ends after one more
echo "first line"
sleep 1
echo "second line"
sleep 1
