// The built-in file server: the files of one directory over HTTP/1.0 GET.
//
// It runs on the main thread: startHttpServer opens a non-blocking listening
// socket, and pollHttpServer, called once a frame, accepts, reads and answers
// a bounded amount so that a frame is never held up.  Files are looked up
// beneath the root only: the path must begin with '/', no segment may consist
// of dots, and no symbolic link may lead out of the root.
#pragma once
#include <cstddef>

struct HttpServer;

// Reads the MIME file (per line: a content type, then its extensions).
// 0 when the file cannot be opened (the table stays empty), else 1.
int loadMimeTable(const char* path);
// Empties the MIME table.
void clearMimeTable();
// The content type of a file name (by its extension).
const char* mimeTypeOf(const char* path);

// Starts serving root on the port, listening on address (a dotted quad;
// null or empty: 127.0.0.1).  Null when the server cannot start (no root,
// a root that is no directory, or a port that cannot be bound); the reason
// is traced.
HttpServer* startHttpServer(int port, const char* root, const char* address = nullptr);
// One frame's share of the work.
void pollHttpServer(HttpServer* server);
// Closes the listening socket and every connection; null is ignored.
void stopHttpServer(HttpServer* server);

// The port the server listens on (useful when started on port 0).
int httpServerPort(const HttpServer* server);
// Connections open now.
int httpServerConnections(const HttpServer* server);
