// SPDX-License-Identifier: GPL-3.0-or-later
// The demo mode's MIDI: in place of the browser's Web MIDI access, one device's two
// ports whose far side is a recorded device in the core (core.readRecording). What the
// page sends goes to it, and each reply it gives comes back on the input after the delay
// it gives; where it went away, its ports leave. Every answer is the recording's: this
// file only carries the bytes and keeps the time. A classic script, as pelloran.js.
(function (root) {
  "use strict";

  function Port(access, id, name, type) {
    this.id = id;
    this.name = name;
    this.manufacturer = "";
    this.version = "";
    this.type = type;
    this.state = "connected";
    this.connection = "closed";
    this.onmidimessage = null;
    this.statechange = function () {
      var event = new Event("statechange");
      event.port = this;
      access.dispatchEvent(event);
    };
  }

  // createDemoMidi(heard): {access, plug(recording), unplug()}. heard(answer) is told
  // each answer the recorded device gives, as the core gives it.
  function createDemoMidi(heard) {
    var access = new EventTarget();
    access.inputs = new Map();
    access.outputs = new Map();
    access.sysexEnabled = true;
    var timers = [];
    var plugged = 0; // each device plugged has ports of its own

    function unplug() {
      timers.forEach(clearTimeout);
      timers = [];
      [access.outputs, access.inputs].forEach(function (ports) {
        ports.forEach(function (port) {
          if (port.state === "disconnected") return;
          port.state = "disconnected";
          port.connection = "closed";
          port.statechange();
        });
        ports.clear();
      });
    }

    function later(ms, call) {
      timers.push(setTimeout(call, ms));
    }

    function plug(recording) {
      unplug();
      var number = ++plugged;
      var output = new Port(access, "demo-output-" + number, recording.portName, "output");
      var input = new Port(access, "demo-input-" + number, recording.portName, "input");
      var gone = false;

      output.send = function (data) {
        if (output.state !== "connected") throw new DOMException("The port is not connected.", "InvalidStateError");
        var answer = recording.receive(Uint8Array.from(data));
        heard(answer);
        var last = 0;
        answer.replies.forEach(function (reply) {
          last = Math.max(last, reply.delayMs);
          later(reply.delayMs, function () {
            if (input.state === "connected" && input.onmidimessage) {
              input.onmidimessage({ data: reply.bytes, target: input, timeStamp: performance.now() });
            }
          });
        });
        // It leaves once its last reply is out, as it did.
        if (answer.goesAway && !gone) {
          gone = true;
          later(last, unplug);
        }
      };

      access.outputs.set(output.id, output);
      access.inputs.set(input.id, input);
      output.statechange();
      input.statechange();
    }

    return { access: access, plug: plug, unplug: unplug };
  }

  root.createDemoMidi = createDemoMidi;
})(window);
