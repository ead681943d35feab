// What every program of Drelko does first, before it opens anything.
#pragma once

// Descriptors 0, 1 and 2 open (on /dev/null if they were closed), so that
// no file the program opens takes their place and receives its messages;
// and SIGINT, SIGTERM and SIGHUP end the program after removing the file a
// build is writing, with status 128 + the signal's number.
void PrepareProcess();
