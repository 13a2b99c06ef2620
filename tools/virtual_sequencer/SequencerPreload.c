// SPDX-License-Identifier: GPL-3.0-or-later
/* LD_PRELOAD library: the sequencer node is answered by the broker instead of
   the kernel. open() of the node returns one end of a socket pair whose other
   end the broker holds, so read, write and poll carry events natively; the
   node's ioctls go to the broker over a second, private connection. Every other
   file is left to the C library. */
#define _GNU_SOURCE
#include "BrokerProtocol.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// Four C library calls are replaced here: open, openat, close and ioctl, with their 64-bit and
// checked variants. An open of the node runs openNode, which connects to the broker, hands it one
// end of a socket pair and records the connection in controlOf under the returned descriptor.
// ioctl looks that entry up and sends the request through forward, while close removes it and
// closes both sockets. The table and the exchanges in forward share one mutex. Descriptors without
// an entry go to the real functions, which resolve must have looked up first.
#define MAX_FDS 65536

/* Data descriptor -> control connection (+1, so 0 means "not ours"). */
static int controlOf[MAX_FDS];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

static int (*realOpen) (const char*, int, ...);
static int (*realOpenat) (int, const char*, int, ...);
static int (*realClose) (int);
static int (*realIoctl) (int, unsigned long, ...);

static void resolve (void)
{
    // realClose is assigned last below because it is the one tested here: once it is set, the
    // other three lookups have been made.
    if (realClose != NULL)
        return;
    realOpen = dlsym (RTLD_NEXT, "open");
    realOpenat = dlsym (RTLD_NEXT, "openat");
    realIoctl = dlsym (RTLD_NEXT, "ioctl");
    realClose = dlsym (RTLD_NEXT, "close");
}

static int isNode (const char* path)
{
    // The path is compared as written, so another spelling of the node goes to the C library.
    // Without the socket variable nothing is intercepted, and openNode relies on this test when it
    // measures the variable's value.
    return path != NULL && getenv (VSEQ_SOCKET_ENV) != NULL && strcmp (path, VSEQ_NODE) == 0;
}

static int ours (int fd)
{
    // The range test comes before the index. Callers hold the lock, since another thread may be
    // changing the entry.
    return fd >= 0 && fd < MAX_FDS && controlOf[fd] != 0;
}

// Closes whichever descriptors are not -1, then sets errno last, because a close may overwrite it.
// Callers can pass errno itself, as it is read before the call.
static int fail (int error, int a, int b, int c)
{
    if (a >= 0) realClose (a);
    if (b >= 0) realClose (b);
    if (c >= 0) realClose (c);
    errno = error;
    return -1;
}

static int openNode (int flags)
{
    resolve();
    const char* socketPath = getenv (VSEQ_SOCKET_ENV);
    struct sockaddr_un address = { .sun_family = AF_UNIX };

    // A length equal to the array is refused too, since strcpy also needs room for the terminating
    // zero.
    if (strlen (socketPath) >= sizeof address.sun_path)
        return fail (ENAMETOOLONG, -1, -1, -1);

    strcpy (address.sun_path, socketPath);

    // SEQPACKET keeps message boundaries, so one send on this connection arrives as one recv and
    // needs no length prefix or reassembly.
    int control = socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (control < 0)
        return -1;

    /* No broker there: as a machine without the sequencer module. */
    if (connect (control, (struct sockaddr*) &address, sizeof address) < 0)
        return fail (ENOENT, control, -1, -1);

    int pair[2];
    if (socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) < 0)
        return fail (errno, control, -1, -1);

    /* Room for the longest message a program may write in one event. */
    int size = 4 << 20;
    setsockopt (pair[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt (pair[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);

    const char* card = getenv (VSEQ_CARD_ENV);
    // The card is -1 when the variable is unset or empty. The empty string zeroes all of
    // card_name, so the strncpy below, which stops one byte short, leaves it terminated.
    struct vseq_hello hello = { VSEQ_MAGIC, (int32_t) getpid(), card != NULL && *card != 0 ? atoi (card) : -1, flags, "" };
    const char* cardName = getenv (VSEQ_CARD_NAME_ENV);
    if (cardName != NULL)
        strncpy (hello.card_name, cardName, sizeof hello.card_name - 1);
    struct iovec part = { &hello, sizeof hello };
    // The union gives the byte buffer the alignment that a cmsghdr needs.
    union { struct cmsghdr header; char space[CMSG_SPACE (sizeof (int))]; } attached;
    memset (&attached, 0, sizeof attached);
    struct msghdr message = { .msg_iov = &part, .msg_iovlen = 1, .msg_control = attached.space, .msg_controllen = sizeof attached.space };
    struct cmsghdr* header = CMSG_FIRSTHDR (&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN (sizeof (int));
    // SCM_RIGHTS makes the kernel install a duplicate of pair[1] in the receiving process.
    memcpy (CMSG_DATA (header), &pair[1], sizeof (int));

    if (sendmsg (control, &message, MSG_NOSIGNAL) != (ssize_t) sizeof hello)
        return fail (EIO, control, pair[0], pair[1]);

    // The broker has its own duplicate now. Keeping this one open would stop the program from
    // seeing a hang-up when the broker closes its end.
    realClose (pair[1]);
    struct vseq_reply reply;
    ssize_t got;
    do
        got = recv (control, &reply, sizeof reply, 0);
    while (got < 0 && errno == EINTR);

    if (got < (ssize_t) (2 * sizeof (int32_t)))
        return fail (EIO, control, pair[0], -1);
    // Errors come back as negated errno values: a result of -16 fails the open with errno 16.
    if (reply.result < 0)
        return fail (-reply.result, control, pair[0], -1);

    if ((flags & O_NONBLOCK) != 0)
        fcntl (pair[0], F_SETFL, O_NONBLOCK);
    // The pair was created close-on-exec, so the flag is cleared for a caller who did not ask for
    // it. The control connection keeps it.
    if ((flags & O_CLOEXEC) == 0)
        fcntl (pair[0], F_SETFD, 0);

    // A larger descriptor has no slot in controlOf, so its ioctl and close could not find the
    // connection.
    if (pair[0] >= MAX_FDS)
        return fail (EMFILE, control, pair[0], -1);

    pthread_mutex_lock (&lock);
    // Stored plus one, because 0 is a valid descriptor: control 8 is kept as 9, control 0 as 1.
    controlOf[pair[0]] = control + 1;
    pthread_mutex_unlock (&lock);
    return pair[0];
}

static int modeOf (int flags, va_list arguments)
{
    // The mode argument exists only with these flags, so it is read only then. O_TMPFILE contains
    // the O_DIRECTORY bit, hence the comparison with the whole mask: a plain directory open must
    // not match.
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg (arguments, int) : 0;
}

int open (const char* path, int flags, ...)
{
    resolve();
    va_list arguments;
    va_start (arguments, flags);
    int mode = modeOf (flags, arguments);
    va_end (arguments);
    return isNode (path) ? openNode (flags) : realOpen (path, flags, mode);
}

int open64 (const char* path, int flags, ...) __attribute__ ((alias ("open")));

// Fortified programs call this when the flags are not known at compile time; without it their
// opens would miss the node.
int __open_2 (const char* path, int flags)
{
    return open (path, flags);
}

int __open64_2 (const char* path, int flags) __attribute__ ((alias ("__open_2")));

int openat (int directory, const char* path, int flags, ...)
{
    resolve();
    va_list arguments;
    va_start (arguments, flags);
    int mode = modeOf (flags, arguments);
    va_end (arguments);
    return isNode (path) ? openNode (flags) : realOpenat (directory, path, flags, mode);
}

int openat64 (int directory, const char* path, int flags, ...) __attribute__ ((alias ("openat")));

int close (int fd)
{
    resolve();
    int control = -1;
    pthread_mutex_lock (&lock);
    if (ours (fd))
    {
        control = controlOf[fd] - 1;
        // Cleared before the descriptor is closed: afterwards another thread could be given the
        // same number, and its new entry would be wiped.
        controlOf[fd] = 0;
    }
    pthread_mutex_unlock (&lock);

    /* The data socket first: the broker takes what was written before it sees the control end go. */
    int result = realClose (fd);
    if (control >= 0)
        realClose (control);
    return result;
}

// Sends one ioctl and waits for its answer. The caller must not hold the lock, which is taken here
// and is not recursive.
static int forward (int control, unsigned long request, void* argument)
{
    struct vseq_request message;
    size_t size = _IOC_SIZE (request);

    if (size > VSEQ_MAX_ARG)
    {
        errno = ENOTTY;
        return -1;
    }

    message.request = (uint32_t) request;
    message.size = (uint32_t) size;
    // _IOC_WRITE means the caller supplies data. For other requests zeros go out, so no leftover
    // stack bytes reach the broker.
    if (size > 0 && (_IOC_DIR (request) & _IOC_WRITE) != 0)
        memcpy (message.arg, argument, size);
    else
        memset (message.arg, 0, size);

    struct vseq_reply reply;
    ssize_t got = -1;

    /* One request at a time on a connection, whichever thread asks. */
    pthread_mutex_lock (&lock);
    if (send (control, &message, offsetof (struct vseq_request, arg) + size, MSG_NOSIGNAL) >= 0)
    {
        // Only the receive is repeated after a signal; sending again would run the request twice.
        do
            got = recv (control, &reply, sizeof reply, 0);
        while (got < 0 && errno == EINTR);
    }
    pthread_mutex_unlock (&lock);

    // got is still -1 if the send failed, so that case ends in EIO too.
    if (got < (ssize_t) offsetof (struct vseq_reply, arg))
    {
        errno = EIO;
        return -1;
    }

    if (reply.result < 0)
    {
        errno = -reply.result;
        return -1;
    }

    // The caller's buffer is written only when the reply has exactly the size the request encodes;
    // otherwise it stays untouched.
    if ((_IOC_DIR (request) & _IOC_READ) != 0 && reply.size == size)
        memcpy (argument, reply.arg, size);

    return reply.result;
}

int ioctl (int fd, unsigned long request, ...)
{
    resolve();
    va_list arguments;
    va_start (arguments, request);
    // The third argument is taken as pointer-sized and passed on unchanged for descriptors that
    // are not ours.
    void* argument = va_arg (arguments, void*);
    va_end (arguments);

    int control = -1;
    pthread_mutex_lock (&lock);
    if (ours (fd))
        control = controlOf[fd] - 1;
    pthread_mutex_unlock (&lock);

    if (control < 0)
        return realIoctl (fd, request, argument);

    /* Only the sequencer's own requests ('S'); the node has no others. */
    if (_IOC_TYPE (request) != 'S')
    {
        errno = ENOTTY;
        return -1;
    }

    return forward (control, request, argument);
}
