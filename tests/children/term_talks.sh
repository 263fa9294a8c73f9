# Answers the request to end with a last word, then ends
trap 'echo last word; exit 0' TERM
echo running
while :; do sleep 0.1; done
