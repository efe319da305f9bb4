/* The payment server of the whole-process benchmark: a loopback port that
 * accepts every connection, and one that refuses them all.
 *
 * usage: listener
 *   Prints "OPEN CLOSED": a port of 127.0.0.1 whose connections are
 *   accepted and closed at once, and one that is bound but not listening,
 *   so that a connection to it is refused and no other program can take it.
 *   Runs until it is ended by a signal.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int bound_socket(unsigned short* port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (s < 0 || bind(s, (struct sockaddr*)&a, sizeof a) != 0 ||
        getsockname(s, (struct sockaddr*)&a, &length) != 0)
        return -1;
    *port = ntohs(a.sin_port);
    return s;
}

int main(void) {
    unsigned short open_port, closed_port;
    int open_socket = bound_socket(&open_port);
    int closed_socket = bound_socket(&closed_port);
    /* A long queue: each benchmark round connects several times at once. */
    if (open_socket < 0 || closed_socket < 0 || listen(open_socket, 4096) != 0) {
        perror("listener");
        return 1;
    }
    printf("%u %u\n", open_port, closed_port);
    fflush(stdout);
    for (;;) {
        int c = accept(open_socket, NULL, NULL);
        if (c >= 0) close(c);
    }
}
