// SPDX-License-Identifier: GPL-3.0-or-later
/* The broker: a user-space stand-in for the kernel's ALSA sequencer core, for
   machines without /dev/snd. It holds the clients, their ports and the
   subscriptions, and the System client (0) with its Timer and Announce ports;
   it routes the events clients write to the clients that should read them, in
   the kernel's read format, and answers the node's ioctls as the kernel does
   wherever a program can tell. Events are delivered at once (no queues).

   usage: pelloran-seq-broker [--trace FILE] SOCKET-PATH
   Prints "ready" on standard output once SOCKET-PATH accepts clients; ends on
   SIGTERM or SIGINT, removing SOCKET-PATH. --trace: see traceEvent(). */
#define _GNU_SOURCE
#include "BrokerProtocol.h"

#include <sound/asequencer.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#define MAX_CLIENTS 192 /* the kernel's client numbers: 0..191 */
// Port numbers run from 0 to 253. 254 and 255 still fit the byte-wide port field of an address, so
// code that takes a port number from a client has to check it against this limit.
#define MAX_PORTS 254   /* per client */
#define FIRST_USER_CLIENT 128
#define THROUGH_CLIENT 14 /* the kernel's "Midi Through" */
// Cuts off the top two bits of a variable event's length field, which hold flags and not length:
// 0x40000003 stands for 3 bytes of data.
#define EXT_LENGTH_MASK 0x3fffffffu
/* Answered to PVERSION: alsa-lib then keeps to the 28-byte event format. */
#define ANSWERED_VERSION SNDRV_PROTOCOL_VERSION (1, 0, 2)

// One slot in a client's port table. The slot's index is the port number, and info is what the
// port ioctls hand back. Its read_use and write_use are refreshed by countUses() just before they
// are reported, so do not rely on them elsewhere.
struct port
{
    int used;
    struct snd_seq_port_info info;
};

// One slot in the client table, kept in place for the whole run and marked by used. Connected
// clients own both descriptors, which removeClient() closes. The broker's own clients have -1 in
// both.
struct client
{
    // Exactly 0 or 1, because countClients() adds these up.
    int used;
    int control; /* -1 for the System client */
    int data;
    // Set from the access mode the node was opened with. When 0, deliverTo() drops events for this
    // client without counting them as lost.
    int acceptsInput;
    struct snd_seq_client_info info;
    struct port ports[MAX_PORTS];
};

// A connection from info.sender to info.dest. The list order is the delivery order, and a pair of
// addresses appears at most once because subscribe() refuses a duplicate.
struct subscription
{
    struct snd_seq_port_subscribe info;
    struct subscription* next;
};

// Indexed by client number. Static storage starts zeroed, so every slot begins unused.
static struct client clients[MAX_CLIENTS];
static struct subscription* subscriptions;
static volatile sig_atomic_t stopping;
/* Grown as needed and kept: one for the records handed to readers, one for what
   a client wrote, so that routing an event allocates nothing. */
static unsigned char* recordBuffer;
static size_t recordCapacity;
static unsigned char* writtenBuffer;
static size_t writtenCapacity;

//==============================================================================
static struct client* clientAt (int number)
{
    // Takes any int, so numbers straight from a request can be looked up. Out of range and unused
    // both give NULL.
    return number >= 0 && number < MAX_CLIENTS && clients[number].used ? &clients[number] : NULL;
}

// Gives NULL unless both the client and the port exist. The pointer leads into the client table,
// so it stays valid memory after the port is deleted but may then describe another port.
static struct port* portAt (int clientNumber, int portNumber)
{
    struct client* c = clientAt (clientNumber);
    return c != NULL && portNumber >= 0 && portNumber < MAX_PORTS && c->ports[portNumber].used ? &c->ports[portNumber] : NULL;
}

static int sameAddress (struct snd_seq_addr a, struct snd_seq_addr b)
{
    return a.client == b.client && a.port == b.port;
}

static int countClients (void)
{
    int n = 0;
    for (int i = 0; i < MAX_CLIENTS; ++i)
        n += clients[i].used;
    return n;
}

// Recounts from the subscription list instead of keeping running totals, so subscribing and
// unsubscribing have no counters to maintain. A port is read through subscriptions where it is the
// sender and written through those where it is the destination; one connected to itself counts in
// both.
static void countUses (struct port* p)
{
    p->info.read_use = p->info.write_use = 0;
    for (struct subscription* s = subscriptions; s != NULL; s = s->next)
    {
        if (sameAddress (s->info.sender, p->info.addr))
            ++p->info.read_use;
        if (sameAddress (s->info.dest, p->info.addr))
            ++p->info.write_use;
    }
}

// Makes the buffer at least needed bytes long and never shrinks it. If realloc fails, the old
// buffer and its capacity stay as they were and can still be used. Growing may move the buffer, so
// pointers into it must not be kept across a call.
static int reserve (unsigned char** buffer, size_t* capacity, size_t needed)
{
    if (needed <= *capacity)
        return 0;
    unsigned char* bigger = realloc (*buffer, needed);
    if (bigger == NULL)
        return -ENOMEM;
    *buffer = bigger;
    *capacity = needed;
    return 0;
}

//==============================================================================
// Delivery, in the kernel's read format: the event, then its variable data
// padded to whole 28-byte cells. One event a record, so a read never splits one.
static int deliverTo (struct client* destination, const struct snd_seq_event* event, const unsigned char* data, size_t length)
{
    if (destination->control < 0 || ! destination->acceptsInput)
        return 0;
    /* A client's event filter leaves out every type it does not name, as in the kernel. */
    if ((destination->info.filter & SNDRV_SEQ_FILTER_USE_EVENT)
        && ! (destination->info.event_filter[event->type / 8] & (1u << (event->type % 8))))
        return 0;

    const size_t cells = (length + sizeof *event - 1) / sizeof *event;
    const size_t total = sizeof *event + cells * sizeof *event;

    if (reserve (&recordBuffer, &recordCapacity, total) < 0)
        return -ENOMEM;

    struct snd_seq_event copy = *event;
    if ((copy.flags & SNDRV_SEQ_EVENT_LENGTH_MASK) == SNDRV_SEQ_EVENT_LENGTH_VARIABLE)
        copy.data.ext.len = (unsigned int) length;

    memcpy (recordBuffer, &copy, sizeof copy);
    memset (recordBuffer + sizeof copy, 0, total - sizeof copy);
    if (length > 0)
        memcpy (recordBuffer + sizeof copy, data, length);

    if (send (destination->data, recordBuffer, total, MSG_DONTWAIT | MSG_NOSIGNAL) < 0)
    {
        /* The reader's queue is full: the event is lost for it, as in the kernel. */
        ++destination->info.event_lost;
        return -ENOMEM;
    }

    return 0;
}

/* --trace FILE: one line per event taken from a client ("in") and handed to one
   ("out"): seconds, client, event type. Benchmarks read from it how long a program
   took between an event reaching it and its answer, apart from the broker's own hops. */
static FILE* trace = NULL;

// The monotonic clock does not jump when the wall clock is set, so differences between trace lines
// are real durations. The absolute value means nothing by itself.
static double secondsNow (void)
{
    struct timespec now;
    clock_gettime (CLOCK_MONOTONIC, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1e-9;
}

static void traceEvent (const char* direction, int client, int type)
{
    if (trace != NULL)
        fprintf (trace, "%.6f %s %d %d\n", secondsNow(), direction, client, type);
}

// Declared ahead because deliverToPort() and deliverToSubscribers() call each other when an event
// passes through Midi Through.
static void deliverToSubscribers (struct snd_seq_event* event, const unsigned char* data, size_t length);

// Hands one event to one port, or does nothing if that port is gone. It overwrites event->dest in
// the caller's event but must leave event->source alone: deliverToSubscribers() compares against
// it on each turn of its loop.
static void deliverToPort (struct snd_seq_event* event, struct snd_seq_addr to, const unsigned char* data, size_t length)
{
    struct client* c = clientAt (to.client);
    if (c == NULL || portAt (to.client, to.port) == NULL)
        return;

    event->dest = to;

    if (to.client == THROUGH_CLIENT)
    {
        /* Midi Through sends on what it is sent, from its own port; never what it sent itself. */
        if (event->source.client == THROUGH_CLIENT)
            return;
        // A second event is needed because its source changes to the Through port. Changing the
        // original would make the outer subscriber loop go on matching against the wrong sender.
        // With the new source, a Through port subscribed to itself stops at the check above, so
        // the recursion ends.
        struct snd_seq_event passed = *event;
        passed.source = to;
        passed.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;
        deliverToSubscribers (&passed, data, length);
        return;
    }

    deliverTo (c, event, data, length);
    traceEvent ("out", to.client, event->type);
}

static void deliverToSubscribers (struct snd_seq_event* event, const unsigned char* data, size_t length)
{
    // Walks the live list, so nothing reached from here may add or remove subscriptions. One event
    // serves all the subscribers, with its dest rewritten for each.
    for (struct subscription* s = subscriptions; s != NULL; s = s->next)
        if (sameAddress (s->info.sender, event->source))
            deliverToPort (event, s->info.dest, data, length);
}

/* A System client announcement to the subscribers of its Announce port. */
static void announce (int type, struct snd_seq_addr about, const struct snd_seq_port_subscribe* connection)
{
    struct snd_seq_event event;
    memset (&event, 0, sizeof event);
    event.type = (unsigned char) type;
    event.flags = SNDRV_SEQ_EVENT_LENGTH_FIXED;
    event.queue = SNDRV_SEQ_QUEUE_DIRECT;
    event.source.client = SNDRV_SEQ_CLIENT_SYSTEM;
    event.source.port = SNDRV_SEQ_PORT_SYSTEM_ANNOUNCE;
    event.dest.client = SNDRV_SEQ_ADDRESS_SUBSCRIBERS;

    // Connection announcements carry both addresses in the event and ignore about. Client and port
    // announcements pass NULL for connection and carry about.
    if (connection != NULL)
    {
        event.data.connect.sender = connection->sender;
        event.data.connect.dest = connection->dest;
    }
    else
        event.data.addr = about;

    deliverToSubscribers (&event, NULL, 0);
}

/* Everything a client wrote: events one after another, each variable one followed by its data. */
static void routeWritten (struct client* from, const unsigned char* bytes, size_t size)
{
    // Takes one event a turn, and fewer than 28 leftover bytes are ignored. Data in a write is not
    // padded, unlike in a read: a variable event with 3 bytes takes 31 bytes and the next event
    // starts at offset 31. That start may be unaligned, hence the memcpy.
    while (size >= sizeof (struct snd_seq_event))
    {
        struct snd_seq_event event;
        memcpy (&event, bytes, sizeof event);
        bytes += sizeof event;
        size -= sizeof event;

        const unsigned char* data = NULL;
        size_t length = 0;
        const int lengthKind = event.flags & SNDRV_SEQ_EVENT_LENGTH_MASK;

        if (lengthKind == SNDRV_SEQ_EVENT_LENGTH_VARIABLE)
        {
            length = event.data.ext.len & EXT_LENGTH_MASK;
            // Must come before data is used, since the length is the client's own figure and may
            // exceed what was written.
            if (length > size)
                return; /* a cut-off event: the rest of the write is not taken */
            data = bytes;
            bytes += length;
            size -= length;
        }
        else if (lengthKind != SNDRV_SEQ_EVENT_LENGTH_FIXED)
            continue; /* user-space pointers mean nothing here */

        if (event.type == SNDRV_SEQ_EVENT_NONE)
            continue;

        // The client number is set here whatever the program wrote, so an event always bears its
        // real sender. The port is the program's choice but must be one of its own existing ports,
        // or the event is dropped.
        event.source.client = (unsigned char) from->info.client;

        if (portAt (from->info.client, event.source.port) == NULL)
            continue;

        traceEvent ("in", from->info.client, event.type);

        // Three cases: subscribers of the source port, a broadcast, which is dropped, or one named
        // port. A directly addressed event needs no subscription.
        if (event.dest.client == SNDRV_SEQ_ADDRESS_SUBSCRIBERS)
            deliverToSubscribers (&event, data, length);
        else if (event.dest.client != SNDRV_SEQ_ADDRESS_BROADCAST)
            deliverToPort (&event, event.dest, data, length);
    }
}

/* Takes every record the client has written so far, without waiting. */
static void drainWritten (struct client* c)
{
    for (;;)
    {
        // Peeks with no buffer: MSG_TRUNC makes recv return the waiting record's full length
        // without taking it, so the buffer can be made large enough before the real read. Zero or
        // less means nothing waiting, the end of the connection or an error, and all three end the
        // loop.
        ssize_t pending = recv (c->data, NULL, 0, MSG_PEEK | MSG_TRUNC | MSG_DONTWAIT);
        if (pending <= 0)
            return;

        if (reserve (&writtenBuffer, &writtenCapacity, (size_t) pending) < 0)
            return;

        ssize_t got = recv (c->data, writtenBuffer, (size_t) pending, MSG_DONTWAIT);
        if (got <= 0)
            return;
        routeWritten (c, writtenBuffer, (size_t) got);
    }
}

//==============================================================================
// Subscriptions
static struct subscription** findSubscription (struct snd_seq_addr sender, struct snd_seq_addr dest)
{
    // Returns the link that points at the subscription, not the subscription itself, so
    // removeSubscription() can unlink it without searching for its predecessor. For the first
    // entry that link is the list head.
    for (struct subscription** s = &subscriptions; *s != NULL; s = &(*s)->next)
        if (sameAddress ((*s)->info.sender, sender) && sameAddress ((*s)->info.dest, dest))
            return s;
    return NULL;
}

// True only when all the given flags are set, not just one of them.
static int hasCapabilities (const struct port* p, unsigned int flags)
{
    return (p->info.capability & flags) == flags;
}

// Applies alike to connecting and disconnecting. If client 128 connects its own port to another
// client's, only the other port needs its capabilities, here write and subscribe-write. If a third
// client connects the two, both ports are checked and neither may be marked NO_EXPORT.
static int checkSubscriptionPermission (const struct client* asking, const struct port* sender, const struct port* dest,
                                        const struct snd_seq_port_subscribe* s)
{
    if (asking->info.client != s->sender.client && asking->info.client != s->dest.client)
        if ((sender->info.capability & SNDRV_SEQ_PORT_CAP_NO_EXPORT) || (dest->info.capability & SNDRV_SEQ_PORT_CAP_NO_EXPORT))
            return -EPERM;

    /* No check on the asking client's own side. */
    if (asking->info.client != s->sender.client && ! hasCapabilities (sender, SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ))
        return -EPERM;
    if (asking->info.client != s->dest.client && ! hasCapabilities (dest, SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE))
        return -EPERM;
    return 0;
}

// Takes the link, as found by findSubscription(). The entry leaves the list before the
// announcement, so a subscriber of the Announce port does not hear that its own subscription to it
// ended. It is freed last because the announcement reads its addresses.
static void removeSubscription (struct subscription** at)
{
    struct subscription* gone = *at;
    *at = gone->next;
    announce (SNDRV_SEQ_EVENT_PORT_UNSUBSCRIBED, gone->info.sender, &gone->info);
    free (gone);
}

// The port must be in use, or num_ports would go wrong. Those watching see an unsubscription for
// each connection first, then the port's exit. Removing the connections here is what keeps the
// list free of addresses of deleted ports, which a later port with the same number would otherwise
// inherit.
static void deletePort (struct client* c, int number)
{
    struct snd_seq_addr address = c->ports[number].info.addr;

    for (struct subscription** s = &subscriptions; *s != NULL;)
    {
        // After a removal, *s is already the following entry, so s moves on only when the entry
        // stays.
        if (sameAddress ((*s)->info.sender, address) || sameAddress ((*s)->info.dest, address))
            removeSubscription (s);
        else
            s = &(*s)->next;
    }

    c->ports[number].used = 0;
    --c->info.num_ports;
    announce (SNDRV_SEQ_EVENT_PORT_EXIT, address, NULL);
}

//==============================================================================
// The ioctls
static int systemInfo (struct snd_seq_system_info* info)
{
    memset (info, 0, sizeof *info);
    info->queues = 32;
    info->clients = MAX_CLIENTS;
    info->ports = MAX_PORTS;
    info->channels = 256;
    // Includes System and Midi Through, which the broker adds itself.
    info->cur_clients = countClients();
    info->cur_queues = 0;
    return 0;
}

static int getClientInfo (struct snd_seq_client_info* info)
{
    // The client number is read from the same structure that the answer then overwrites.
    struct client* c = clientAt (info->client);
    if (c == NULL)
        return -ENOENT;
    *info = c->info;
    return 0;
}

// A client may change only its own record, and cannot change its type. An empty name means keep
// the current one. The number, card and pid fields in the request are not copied.
static int setClientInfo (struct client* self, const struct snd_seq_client_info* info)
{
    if (info->client != self->info.client)
        return -EPERM;
    if (info->type != self->info.type)
        return -EINVAL;

    if (info->name[0] != 0)
    {
        memcpy (self->info.name, info->name, sizeof info->name);
        self->info.name[sizeof self->info.name - 1] = 0;
    }
    self->info.filter = info->filter;
    memcpy (self->info.event_filter, info->event_filter, sizeof info->event_filter);
    return 0;
}

static int createPort (struct client* self, struct snd_seq_port_info* info)
{
    if (info->addr.client != self->info.client)
        return -EPERM;

    int number = -1;
    if ((info->flags & SNDRV_SEQ_PORT_FLG_GIVEN_PORT) != 0)
    {
        // addr.port is an unsigned byte, so it cannot be negative and only the upper limit needs
        // checking: 254 and 255 are refused.
        number = info->addr.port;
        if (number >= MAX_PORTS)
            return -EINVAL;
        if (self->ports[number].used)
            return -EBUSY;
    }
    else
    {
        // The lowest free number is taken, so the number of a deleted port is used again.
        for (int i = 0; i < MAX_PORTS && number < 0; ++i)
            if (! self->ports[i].used)
                number = i;
        if (number < 0)
            return -ENOMEM;
    }

    struct port* p = &self->ports[number];
    memset (p, 0, sizeof *p);
    p->used = 1;
    // Takes the whole description from the program, then replaces what it may not choose: the
    // address, the kernel pointer and the use counts. The name is cut to fit its terminator.
    p->info = *info;
    p->info.name[sizeof p->info.name - 1] = 0;
    p->info.addr.client = (unsigned char) self->info.client;
    p->info.addr.port = (unsigned char) number;
    p->info.kernel = NULL;
    p->info.read_use = p->info.write_use = 0;
    ++self->info.num_ports;

    *info = p->info;
    // Comes after the port is marked in use and the answer is filled in, so the new port can
    // already be looked up and addressed when others hear of it.
    announce (SNDRV_SEQ_EVENT_PORT_START, p->info.addr, NULL);
    return 0;
}

static int deletePortRequest (struct client* self, const struct snd_seq_port_info* info)
{
    if (info->addr.client != self->info.client)
        return -EPERM;
    if (portAt (self->info.client, info->addr.port) == NULL)
        return -ENOENT;
    deletePort (self, info->addr.port);
    return 0;
}

// A missing client gives -ENXIO and a missing port on an existing client -ENOENT, so a caller can
// tell the two apart.
static int getPortInfo (struct snd_seq_port_info* info)
{
    if (clientAt (info->addr.client) == NULL)
        return -ENXIO;
    struct port* p = portAt (info->addr.client, info->addr.port);
    if (p == NULL)
        return -ENOENT;
    countUses (p);
    *info = p->info;
    return 0;
}

// Leaves the address and the use counts alone, and keeps the old name if the new one is empty.
// Existing subscriptions stay even if the new capabilities would no longer permit them, because
// permission is checked only in subscribe().
static int setPortInfo (struct client* self, const struct snd_seq_port_info* info)
{
    if (info->addr.client != self->info.client)
        return -EPERM;
    struct port* p = portAt (self->info.client, info->addr.port);
    if (p == NULL)
        return -ENOENT;

    if (info->name[0] != 0)
    {
        memcpy (p->info.name, info->name, sizeof info->name);
        p->info.name[sizeof p->info.name - 1] = 0;
    }
    p->info.capability = info->capability;
    p->info.type = info->type;
    p->info.midi_channels = info->midi_channels;
    p->info.midi_voices = info->midi_voices;
    p->info.synth_voices = info->synth_voices;
    p->info.flags = info->flags;
    p->info.time_queue = info->time_queue;
    return 0;
}

// Serves both directions: connect is 1 to add and 0 to remove. The ports are looked up first
// because the permission check reads their capabilities through these pointers.
static int subscribe (struct client* self, const struct snd_seq_port_subscribe* info, int connect)
{
    struct port* sender = portAt (info->sender.client, info->sender.port);
    struct port* dest = portAt (info->dest.client, info->dest.port);
    if (sender == NULL || dest == NULL)
        return -EINVAL;

    int permitted = checkSubscriptionPermission (self, sender, dest, info);
    if (permitted < 0)
        return permitted;

    struct subscription** existing = findSubscription (info->sender, info->dest);

    if (! connect)
    {
        if (existing == NULL)
            return -ENOENT;
        removeSubscription (existing);
        return 0;
    }

    // Only the two addresses are compared, so a second request for the same pair is refused even
    // if its queue or flags differ.
    if (existing != NULL)
        return -EBUSY;

    // calloc leaves next NULL, which is what ends the list once the entry is appended.
    struct subscription* s = calloc (1, sizeof *s);
    if (s == NULL)
        return -ENOMEM;
    s->info = *info;

    /* Appended, so that subscribers hear a port in the order they subscribed. */
    struct subscription** end = &subscriptions;
    while (*end != NULL)
        end = &(*end)->next;
    *end = s;

    // Announced with the subscription already in the list, so a client that subscribes to the
    // Announce port hears of that very subscription first.
    announce (SNDRV_SEQ_EVENT_PORT_SUBSCRIBED, info->sender, info);
    return 0;
}

static int getSubscription (struct snd_seq_port_subscribe* info)
{
    if (portAt (info->sender.client, info->sender.port) == NULL)
        return -EINVAL;
    struct subscription** s = findSubscription (info->sender, info->dest);
    if (s == NULL)
        return -ENOENT;
    *info = (*s)->info;
    return 0;
}

// Answers one entry a call: the caller steps index up from 0 until it gets -ENOENT. With three
// subscribers, index 1 gives the second and index 3 gives -ENOENT.
static int querySubscriptions (struct snd_seq_query_subs* query)
{
    if (portAt (query->root.client, query->root.port) == NULL)
        return -ENXIO;

    int count = 0, found = 0;

    for (struct subscription* s = subscriptions; s != NULL; s = s->next)
    {
        const int reading = query->type == SNDRV_SEQ_QUERY_SUBS_READ;
        if (! sameAddress (reading ? s->info.sender : s->info.dest, query->root))
            continue;

        if (count == query->index)
        {
            query->addr = reading ? s->info.dest : s->info.sender;
            query->queue = s->info.queue;
            query->flags = s->info.flags;
            found = 1;
        }
        // Counting goes on after the match, as num_subs is the total and not the position. It is
        // set even when the index is past the end.
        ++count;
    }

    query->num_subs = count;
    return found ? 0 : -ENOENT;
}

static int queryNextClient (struct snd_seq_client_info* info)
{
    // Starts after the given number, so -1 begins the walk with client 0. Unused numbers are
    // skipped, and -ENOENT ends the walk.
    for (int n = info->client < 0 ? 0 : info->client + 1; n < MAX_CLIENTS; ++n)
        if (clients[n].used)
        {
            *info = clients[n].info;
            return 0;
        }
    return -ENOENT;
}

static int queryNextPort (struct snd_seq_port_info* info)
{
    struct client* c = clientAt (info->addr.client);
    if (c == NULL)
        return -ENXIO;

    // The port field is an unsigned byte, so a walk starts from 255: 255 + 1 = 256, masked to 0.
    // From 253 the search starts at 254, finds nothing and returns -ENOENT.
    for (int n = (info->addr.port + 1) & 0xff; n < MAX_PORTS; ++n)
        if (c->ports[n].used)
        {
            countUses (&c->ports[n]);
            *info = c->ports[n].info;
            return 0;
        }
    return -ENOENT;
}

// There is no real pool, as events are delivered at once. The figures are constants, and setting a
// pool is accepted for the client's own number without changing what a later query reports.
static int clientPool (struct client* self, struct snd_seq_client_pool* pool, int set)
{
    if (set)
        return pool->client == self->info.client ? 0 : -EPERM;
    if (clientAt (pool->client) == NULL)
        return -ENOENT;
    // Saved first, because the memset below wipes the request that holds it.
    const int client = pool->client;
    memset (pool, 0, sizeof *pool);
    pool->client = client;
    pool->output_pool = 500;
    pool->input_pool = 1000;
    pool->output_room = 250;
    pool->output_free = 500;
    pool->input_free = 1000;
    return 0;
}

// arg is both the input and the output: each handler reads the program's structure there and
// writes its answer over it. The return value becomes the ioctl's result, with errors as -errno.
// Handlers that change something also get self, so they can tell whose request it is.
static int answer (struct client* self, unsigned int request, void* arg)
{
    switch (request)
    {
        case SNDRV_SEQ_IOCTL_PVERSION:         *(int*) arg = ANSWERED_VERSION; return 0;
        case SNDRV_SEQ_IOCTL_CLIENT_ID:        *(int*) arg = self->info.client; return 0;
        case SNDRV_SEQ_IOCTL_USER_PVERSION:    return 0;
        case SNDRV_SEQ_IOCTL_RUNNING_MODE:
        {
            const struct snd_seq_running_info* mode = arg;
            if (clientAt (mode->client) == NULL)
                return -ENOENT;
            return mode->big_endian != 0 ? -EINVAL : 0;
        }
        case SNDRV_SEQ_IOCTL_SYSTEM_INFO:      return systemInfo (arg);
        case SNDRV_SEQ_IOCTL_GET_CLIENT_INFO:  return getClientInfo (arg);
        case SNDRV_SEQ_IOCTL_SET_CLIENT_INFO:  return setClientInfo (self, arg);
        case SNDRV_SEQ_IOCTL_CREATE_PORT:      return createPort (self, arg);
        case SNDRV_SEQ_IOCTL_DELETE_PORT:      return deletePortRequest (self, arg);
        case SNDRV_SEQ_IOCTL_GET_PORT_INFO:    return getPortInfo (arg);
        case SNDRV_SEQ_IOCTL_SET_PORT_INFO:    return setPortInfo (self, arg);
        case SNDRV_SEQ_IOCTL_SUBSCRIBE_PORT:   return subscribe (self, arg, 1);
        case SNDRV_SEQ_IOCTL_UNSUBSCRIBE_PORT: return subscribe (self, arg, 0);
        case SNDRV_SEQ_IOCTL_GET_SUBSCRIPTION: return getSubscription (arg);
        case SNDRV_SEQ_IOCTL_QUERY_SUBS:       return querySubscriptions (arg);
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_CLIENT: return queryNextClient (arg);
        case SNDRV_SEQ_IOCTL_QUERY_NEXT_PORT:  return queryNextPort (arg);
        case SNDRV_SEQ_IOCTL_GET_CLIENT_POOL:  return clientPool (self, arg, 0);
        case SNDRV_SEQ_IOCTL_SET_CLIENT_POOL:  return clientPool (self, arg, 1);
        case SNDRV_SEQ_IOCTL_REMOVE_EVENTS:    return 0; /* nothing is ever scheduled */
        default:
            fprintf (stderr, "pelloran-seq-broker: client %d: ioctl 0x%x not supported\n", self->info.client, request);
            return -ENOTTY;
    }
}

//==============================================================================
// Clients
static void removeClient (struct client* c)
{
    // Must come first: the client's last events are routed only while its ports and their
    // subscriptions still exist.
    drainWritten (c);

    for (int i = 0; i < MAX_PORTS; ++i)
        if (c->ports[i].used)
            deletePort (c, i);

    struct snd_seq_addr address = { (unsigned char) c->info.client, 0 };
    close (c->control);
    close (c->data);
    // Cleared before the last announcement, so no lookup finds the client any more. Watchers
    // therefore see its unsubscriptions, its port exits and then its own exit, in that order.
    c->used = 0;
    announce (SNDRV_SEQ_EVENT_CLIENT_EXIT, address, NULL);
}

static void handleRequest (struct client* c)
{
    /* Whatever the client wrote before asking is delivered first, so that an
       event written before a close or an unsubscription still arrives. */
    drainWritten (c);

    struct vseq_request request;
    ssize_t got = recv (c->control, &request, sizeof request, MSG_DONTWAIT);

    // Zero means the program closed its end, and any other lasting error is treated the same way.
    // After EAGAIN or EINTR the client is kept, and the length check below returns.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
    {
        removeClient (c);
        return;
    }
    // The cast matters: offsetof is unsigned, and without it a got of -1 would compare as a huge
    // number and pass.
    if (got < (ssize_t) offsetof (struct vseq_request, arg))
        return;

    struct vseq_reply reply;
    memset (&reply, 0, sizeof reply);
    reply.size = request.size;

    if (request.size > VSEQ_MAX_ARG || got < (ssize_t) (offsetof (struct vseq_request, arg) + request.size))
        reply.result = -EINVAL;
    else
    {
        // The argument is copied into the reply and answered in place there, so a structure filled
        // in by a handler goes back without another copy. It goes back on an error too, which is
        // how a failed subscriber query still reports its total.
        memcpy (reply.arg, request.arg, request.size);
        reply.result = answer (c, request.request, reply.arg);
    }

    send (c->control, &reply, offsetof (struct vseq_reply, arg) + reply.size, MSG_NOSIGNAL);
}

static int receiveHello (int control, struct vseq_hello* hello, int* data)
{
    // The union gives the byte array the alignment a cmsghdr needs. CMSG_SPACE leaves room for one
    // descriptor.
    union { struct cmsghdr header; char space[CMSG_SPACE (sizeof (int))]; } attached;
    struct iovec part = { hello, sizeof *hello };
    struct msghdr message = { .msg_iov = &part, .msg_iovlen = 1, .msg_control = attached.space, .msg_controllen = sizeof attached.space };

    *data = -1;
    if (recvmsg (control, &message, MSG_CMSG_CLOEXEC) != (ssize_t) sizeof *hello || hello->magic != VSEQ_MAGIC)
        return -EPROTO;

    // Looks for the passed descriptor among the control messages. If there is none, *data stays -1
    // and the hello is refused.
    for (struct cmsghdr* h = CMSG_FIRSTHDR (&message); h != NULL; h = CMSG_NXTHDR (&message, h))
        if (h->cmsg_level == SOL_SOCKET && h->cmsg_type == SCM_RIGHTS)
            memcpy (data, CMSG_DATA (h), sizeof (int));

    return *data >= 0 ? 0 : -EPROTO;
}

// Chooses a client number, answers the hello, then fills in the slot. What the new client sends
// right after the answer waits in its sockets until the next poll in main().
static void acceptClient (int listener)
{
    int control = accept4 (listener, NULL, NULL, SOCK_CLOEXEC);
    if (control < 0)
        return;

    struct vseq_hello hello;
    int data;
    int result = receiveHello (control, &hello, &data);
    int number = -1;

    if (result == 0)
    {
        if (hello.card >= 0)
        {
            /* A card's client: numbered after the card, as the kernel numbers them. */
            number = 16 + 4 * hello.card;
            // Card 0 becomes client 16 and card 27 client 124, the last one below the user
            // clients. Card 28 would land on 128, so it is refused before the table is looked at.
            if (hello.card > 27)
                result = -EINVAL;
            else if (clients[number].used)
                result = -EBUSY;
        }
        else
        {
            for (int n = FIRST_USER_CLIENT; n < MAX_CLIENTS && number < 0; ++n)
                if (! clients[n].used)
                    number = n;
            if (number < 0)
                result = -ENOMEM;
        }
    }

    struct vseq_reply reply;
    memset (&reply, 0, sizeof reply);
    reply.result = result;
    // Only the reply's header is sent, with a size of 0, for success and failure alike.
    send (control, &reply, offsetof (struct vseq_reply, arg), MSG_NOSIGNAL);

    if (result < 0)
    {
        close (control);
        if (data >= 0)
            close (data);
        return;
    }

    // 4 << 20 is 4 MiB. The larger the buffers, the further a reader can fall behind before events
    // are lost. The system may cap the size, and the client works with whatever it gets, so the
    // result is not checked.
    int size = 4 << 20;
    setsockopt (data, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt (data, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);

    struct client* c = &clients[number];
    // The slot may have belonged to an earlier client, and this clears its ports, port count and
    // lost events.
    memset (c, 0, sizeof *c);
    c->used = 1;
    c->control = control;
    c->data = data;
    // O_ACCMODE separates the access mode from flags such as O_NONBLOCK. A program that opened the
    // node with O_WRONLY gets no events.
    const int access = hello.open_flags & O_ACCMODE;
    c->acceptsInput = access == O_RDONLY || access == O_RDWR;
    c->info.client = number;
    c->info.type = hello.card >= 0 ? KERNEL_CLIENT : USER_CLIENT;
    c->info.card = hello.card >= 0 ? hello.card : -1;
    c->info.pid = hello.card >= 0 ? -1 : hello.pid;
    // The name comes from another process, so it is terminated here before the string functions
    // below read it.
    hello.card_name[sizeof hello.card_name - 1] = 0;
    if (hello.card >= 0 && hello.card_name[0] != 0)
        strcpy (c->info.name, hello.card_name);
    else
        snprintf (c->info.name, sizeof c->info.name, "Client-%d", number);

    struct snd_seq_addr address = { (unsigned char) number, 0 };
    announce (SNDRV_SEQ_EVENT_CLIENT_START, address, NULL);
}

/* A kernel client of the broker's own, there from the start. */
static struct client* addKernelClient (int number, const char* name)
{
    struct client* c = &clients[number];
    c->used = 1;
    // -1 marks the client as the broker's own: main() does not poll it and deliverTo() sends it
    // nothing.
    c->control = c->data = -1;
    c->info.client = number;
    c->info.type = KERNEL_CLIENT;
    c->info.card = -1;
    c->info.pid = -1;
    strcpy (c->info.name, name);
    return c;
}

static struct port* addKernelPort (struct client* c, const char* name, unsigned int capability, unsigned int type)
{
    // The next port number is the count so far, which works because these ports are added in one
    // go and none is deleted in between.
    struct port* p = &c->ports[c->info.num_ports];
    p->used = 1;
    p->info.addr.client = (unsigned char) c->info.client;
    p->info.addr.port = (unsigned char) c->info.num_ports;
    strcpy (p->info.name, name);
    p->info.capability = capability;
    p->info.type = type;
    p->info.flags = SNDRV_SEQ_PORT_FLG_GIVEN_PORT;
    ++c->info.num_ports;
    return p;
}

static void addSystemClient (void)
{
    struct client* c = addKernelClient (SNDRV_SEQ_CLIENT_SYSTEM, "System");
    // The order sets the port numbers: Timer becomes 0 and Announce 1, the port that announce()
    // sends from.
    addKernelPort (c, "Timer", SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0);
    addKernelPort (c, "Announce", SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ, 0);
}

/* The kernel's "Midi Through" client, which every desktop Linux loads: other
   programs' ports are listed before and beside the device's. */
static void addThroughClient (void)
{
    struct client* c = addKernelClient (THROUGH_CLIENT, "Midi Through");
    struct port* p = addKernelPort (c, "Midi Through Port-0",
                                    SNDRV_SEQ_PORT_CAP_READ | SNDRV_SEQ_PORT_CAP_SUBS_READ
                                        | SNDRV_SEQ_PORT_CAP_WRITE | SNDRV_SEQ_PORT_CAP_SUBS_WRITE,
                                    SNDRV_SEQ_PORT_TYPE_MIDI_GENERIC | SNDRV_SEQ_PORT_TYPE_MIDI_GM | SNDRV_SEQ_PORT_TYPE_MIDI_GS
                                        | SNDRV_SEQ_PORT_TYPE_MIDI_XG | SNDRV_SEQ_PORT_TYPE_SOFTWARE | SNDRV_SEQ_PORT_TYPE_PORT);
    p->info.midi_channels = 16;
}

// Does nothing but set a flag, as little else is allowed in a signal handler. The signal also
// interrupts poll(), so the main loop gets to test the flag.
static void stop (int signal)
{
    (void) signal;
    stopping = 1;
}

int main (int argc, char** argv)
{
    if (argc == 4 && strcmp (argv[1], "--trace") == 0)
    {
        trace = fopen (argv[2], "w");
        if (trace == NULL)
        {
            fprintf (stderr, "pelloran-seq-broker: cannot write %s: %s\n", argv[2], strerror (errno));
            return 1;
        }
        // Steps over the option and its file, so that argv[1] is the socket path in both forms of
        // the command.
        argv += 2;
        argc -= 2;
    }

    if (argc != 2)
    {
        fprintf (stderr, "usage: pelloran-seq-broker [--trace FILE] SOCKET-PATH\n");
        return 2;
    }

    struct sockaddr_un address = { .sun_family = AF_UNIX };
    // sun_path also has to hold the terminating zero, so a path exactly as long as the array is
    // already too long.
    if (strlen (argv[1]) >= sizeof address.sun_path)
    {
        fprintf (stderr, "pelloran-seq-broker: socket path too long: %s\n", argv[1]);
        return 2;
    }
    strcpy (address.sun_path, argv[1]);

    // SOCK_SEQPACKET keeps message boundaries, so one recv() on a control connection gives exactly
    // one hello or request.
    int listener = socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (listener < 0 || bind (listener, (struct sockaddr*) &address, sizeof address) < 0 || listen (listener, 64) < 0)
    {
        fprintf (stderr, "pelloran-seq-broker: cannot listen on %s: %s\n", argv[1], strerror (errno));
        return 1;
    }

    struct sigaction action = { .sa_handler = stop };
    sigaction (SIGTERM, &action, NULL);
    sigaction (SIGINT, &action, NULL);
    // The sends to clients already suppress SIGPIPE. This covers the other output, such as
    // standard output or a trace file that is a pipe.
    signal (SIGPIPE, SIG_IGN);

    addSystemClient();
    addThroughClient();
    // Printed only once the socket listens and the built-in clients exist, so whoever waits for it
    // can connect at once. The flush is needed because standard output is buffered when it is a
    // pipe.
    printf ("ready\n");
    fflush (stdout);

    // Entry 0 is the listener, followed by two entries for each connected client, at most 1 + 2 *
    // 192 = 385. owner gives the client number for each entry and is not set for entry 0.
    struct pollfd watched[1 + 2 * MAX_CLIENTS];
    int owner[1 + 2 * MAX_CLIENTS];

    while (! stopping)
    {
        // The list is built afresh each round, as clients come and go between rounds.
        int count = 0;
        watched[count++] = (struct pollfd) { listener, POLLIN, 0 };

        for (int i = 0; i < MAX_CLIENTS; ++i)
        {
            if (! clients[i].used || clients[i].control < 0)
                continue;
            owner[count] = i;
            watched[count++] = (struct pollfd) { clients[i].data, POLLIN, 0 };
            owner[count] = i;
            watched[count++] = (struct pollfd) { clients[i].control, POLLIN, 0 };
        }

        // Interrupted by a signal, usually. The revents are not valid then, so the loop goes back
        // to test stopping.
        if (poll (watched, (nfds_t) count, -1) < 0)
            continue;

        /* Data before requests, client by client, in the order they were listed. */
        for (int k = 1; k < count; ++k)
        {
            struct client* c = &clients[owner[k]];
            // A client may have been removed earlier in this same pass, through its data entry,
            // which leaves its control entry stale.
            if (! c->used || watched[k].revents == 0)
                continue;

            if (watched[k].fd == c->data)
            {
                // A hang-up can arrive together with unread events, so these are routed before the
                // client is removed.
                drainWritten (c);
                /* Its descriptor closed: the client is gone, as when the node is closed. */
                if ((watched[k].revents & (POLLHUP | POLLERR)) != 0)
                    removeClient (c);
            }
            else if (watched[k].fd == c->control)
                handleRequest (c);
        }

        // New clients are accepted last. Accepting one before the loop above could put it in a
        // slot freed in this round, where old poll results would be taken for its own.
        if (watched[0].revents & POLLIN)
            acceptClient (listener);
    }

    unlink (argv[1]);
    // Trace lines sit in the stream's buffer, and closing it writes out the rest.
    if (trace != NULL)
        fclose (trace);
    return 0;
}
