echo partial output
exit 3
