echo before the crash
kill -SEGV $$
