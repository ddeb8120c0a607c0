#pragma once

namespace reruvaz {

// Sets up OpenSSL for the whole process. Call it first thing in main, before any thread starts.
//
// OpenSSL keeps per-thread state (the error queue and the like) that it frees when the thread
// ends, but only while the library is still set up. It tears itself down at exit through an exit
// handler registered on its first use, and exit handlers run in the reverse order of their
// registration: a worker pool made before OpenSSL's first use is joined after that tear-down,
// and its threads' state is never freed. Set up here, OpenSSL is torn down after every pool.
// Returns false when OpenSSL cannot be set up; its first real use then reports the error.
bool initialiseCryptoLibrary();

} // namespace reruvaz
