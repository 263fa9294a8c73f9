# Writes two batches of $1 lines, a second apart, and ends a second later
for batch in first second; do
    i=0
    while [ $i -lt "$1" ]; do
        echo "$batch batch, line $i"
        i=$((i + 1))
    done
    sleep 1
done
