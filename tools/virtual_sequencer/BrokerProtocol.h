// SPDX-License-Identifier: GPL-3.0-or-later
/* What the preload and the broker say to each other on a client's control
   connection. Events never travel here: they go over the data socket the
   program holds as its sequencer descriptor, in the kernel's own format. */
#ifndef PELLORAN_BROKER_PROTOCOL_H
#define PELLORAN_BROKER_PROTOCOL_H

#include <stdint.h>

/* The broker's listening socket (a path); unset: the preload leaves the node alone. */
#define VSEQ_SOCKET_ENV "PELLORAN_VSEQ_SOCKET"
/* A card number: the opening process becomes that card's kernel client, as the
   kernel's MIDI bridge of a sound card is. Unset: an ordinary user client. */
#define VSEQ_CARD_ENV "PELLORAN_VSEQ_CARD"
/* That kernel client's name (a kernel client's name cannot be set through the
   node, as alsa-lib sets names as a user client). */
#define VSEQ_CARD_NAME_ENV "PELLORAN_VSEQ_CARD_NAME"
/* The node the preload takes over. */
#define VSEQ_NODE "/dev/snd/seq"

#define VSEQ_MAGIC 0x51455356u /* "VSEQ" */
#define VSEQ_MAX_ARG 1024

/* Sent once, right after connecting, with the broker's end of the data socket
   attached (SCM_RIGHTS). Answered with a vseq_reply whose result is 0 or -errno. */
struct vseq_hello
{
    uint32_t magic;
    int32_t pid;
    int32_t card;       /* -1: a user client */
    int32_t open_flags; /* the flags open() was given (O_ACCMODE decides input/output) */
    char card_name[64]; /* a card's client name */
};

/* One ioctl: the argument as the program passed it, _IOC_SIZE bytes. */
struct vseq_request
{
    uint32_t request;
    uint32_t size;
    unsigned char arg[VSEQ_MAX_ARG];
};

/* result: the ioctl's return value, or -errno; arg: the argument after the call. */
struct vseq_reply
{
    int32_t result;
    uint32_t size;
    unsigned char arg[VSEQ_MAX_ARG];
};

#endif
