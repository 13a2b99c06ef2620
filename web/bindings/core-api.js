// SPDX-License-Identifier: GPL-3.0-or-later
// The core's JavaScript face, appended to emscripten's output: createPelloranCore()
// resolves to {inspect(bytes), createSession()}. Each call copies its bytes into
// the wasm heap and reads back the byte record CoreBindings.cpp writes.
(function (root) {
  "use strict";

  function Reader(module, address) {
    var view = new DataView(module.HEAPU8.buffer, address, module._pelloran_report_size());
    var offset = 0;
    var reads = {
      u8: function () { return view.getUint8(offset++); },
      u32: function () { var v = view.getUint32(offset, true); offset += 4; return v; },
      bytes: function () {
        var size = reads.u32();
        var copy = new Uint8Array(view.buffer, view.byteOffset + offset, size).slice();
        offset += size;
        return copy;
      },
      text: function () { return new TextDecoder().decode(reads.bytes()); },
      flag: function () { return reads.u8() === 1; },
      texts: function () { var list = []; for (var n = reads.u32(); n > 0; --n) list.push(reads.text()); return list; },
      // A flag, then the byte, which means something only where the flag is set.
      optionalU8: function () { var present = reads.flag(); var value = reads.u8(); return present ? value : null; },
    };
    Object.assign(this, reads);
    // Reads a record in the order CoreBindings.cpp writes it, "name:kind ...", into target.
    this.fields = function (target, layout) {
      layout.trim().split(/\s+/).forEach(function (field) {
        var parts = field.split(":");
        target[parts[0]] = reads[parts[1]]();
      });
      return target;
    };
  }

  function withBytes(module, bytes, call) {
    var address = module._malloc(Math.max(bytes.length, 1));
    if (!address) throw new RangeError("the image does not fit in memory");
    try {
      module.HEAPU8.set(bytes, address);
      return call(address, bytes.length);
    } finally {
      module._free(address);
    }
  }

  // What follows each action's kind in its record; kinds not named here carry nothing more.
  var actionLayouts = {
    send: "bytes:bytes",
    armTimer: "ms:u32",
    progress: "done:u32 total:u32",
    result: "message:text phase:text cause:text packetIndex:u32 retries:u32",
  };

  function actions(module, address) {
    var reader = new Reader(module, address);
    var list = [];
    for (var count = reader.u32(); count > 0; --count) {
      var action = { kind: reader.text() };
      if (Object.prototype.hasOwnProperty.call(actionLayouts, action.kind)) reader.fields(action, actionLayouts[action.kind]);
      list.push(action);
    }
    return list;
  }

  function Session(module) {
    var handle = module._pelloran_session_new();
    this.start = function (image) {
      return withBytes(module, image, function (address, size) {
        return actions(module, module._pelloran_session_start(handle, address, size));
      });
    };
    this.portsScanned = function (output, input) {
      return actions(module, module._pelloran_session_ports_scanned(handle, output ? 1 : 0, input ? 1 : 0));
    };
    this.deviceMessage = function (bytes) {
      return withBytes(module, bytes, function (address, size) {
        return actions(module, module._pelloran_session_device_message(handle, address, size));
      });
    };
    this.timerExpired = function () { return actions(module, module._pelloran_session_timer_expired(handle)); };
    this.proceed = function () { return actions(module, module._pelloran_session_proceed(handle)); };
    this.cancel = function () { return actions(module, module._pelloran_session_cancel(handle)); };
    this.deviceLeft = function () { return actions(module, module._pelloran_session_device_left(handle)); };
    this.dispose = function () { module._pelloran_session_delete(handle); };
  }

  function readSent(reader) {
    return reader.fields({}, "kind:text whole:flag size:u32 bytes:bytes indexByte:optionalU8 checksum:optionalU8 line:u32");
  }

  // The device of a recorded session: receive(bytes) gives its answer as the recording
  // has it, {replies: [{bytes, delayMs}], goesAway, matched, parting}.
  function Recording(module, reader) {
    reader.fields(this, "portName:text deviceName:text run:text versionLine:text imageSha256:text resultLine:text " +
                        "cause:text messages:u32 cutShort:flag deviceWentAway:flag summary:text");
    var handle = reader.u32();
    this.receive = function (bytes) {
      return withBytes(module, bytes, function (address, size) {
        var answer = new Reader(module, module._pelloran_recording_receive(handle, address, size));
        var replies = [];
        for (var count = answer.u32(); count > 0; --count) replies.push({ bytes: answer.bytes(), delayMs: answer.u32() });
        var result = { replies: replies, goesAway: answer.flag(), matched: answer.u32(), parting: null };
        if (answer.flag()) {
          var parting = { message: answer.u32(), why: answer.text(), expected: null };
          if (answer.flag()) parting.expected = readSent(answer);
          parting.received = readSent(answer);
          result.parting = parting;
        }
        return result;
      });
    };
    this.dispose = function () { module._pelloran_recording_delete(handle); };
  }

  function wrap(module) {
    return {
      // signature: the .minisig file's bytes, null when there is none beside the
      // image, or false when there is one that could not be read.
      inspect: function (image, signature) {
        var signatureBytes = signature instanceof Uint8Array ? signature : new Uint8Array(0);
        var signatureSize = signature instanceof Uint8Array ? signature.length : signature === false ? -2 : -1;
        return withBytes(module, image, function (address, size) {
          return withBytes(module, signatureBytes, function (signatureAddress) {
            var reader = new Reader(module, module._pelloran_inspect(address, size, signatureAddress, signatureSize));
            var report = reader.fields({}, "verdict:text description:text portNames:texts payloadLength:u32 sha256:text " +
                                           "signature:text signatureProblem:text signatureKeyId:text signer:text " +
                                           "trustedComment:text keyIdSentence:text keyIdPlaceholder:text");
            report.valid = report.verdict === "valid";
            // Valid, and its signature (or the lack of one) lets it be sent.
            report.acceptable = report.valid && !report.signatureProblem;
            return report;
          });
        });
      },
      // devices(outputNames, inputNames, portNames): [{output, input, name}], positions in
      // the two lists (-1 for no input) and the name the output presents, by the programs' rule.
      devices: function (outputs, inputs, portNames) {
        var encoder = new TextEncoder();
        var parts = [];
        var u32 = function (value) { parts.push(new Uint8Array(new Uint32Array([value]).buffer)); };
        [outputs, inputs, portNames].forEach(function (list) {
          u32(list.length);
          list.forEach(function (text) {
            var bytes = encoder.encode(text);
            u32(bytes.length);
            parts.push(bytes);
          });
        });
        var all = new Uint8Array(parts.reduce(function (sum, part) { return sum + part.length; }, 0));
        parts.reduce(function (at, part) { all.set(part, at); return at + part.length; }, 0);
        return withBytes(module, all, function (address, size) {
          var reader = new Reader(module, module._pelloran_devices(address, size));
          var found = [];
          for (var count = reader.u32(); count > 0; --count) {
            var output = reader.u32();
            var input = reader.u32();
            found.push({ output: output, input: input === 0xFFFFFFFF ? -1 : input, name: reader.text() });
          }
          return found;
        });
      },
      createSession: function () { return new Session(module); },
      // A replay speed's text ("max", or a number above 0) as the recorded device takes
      // it: 0 for no delays, null for a text that names none.
      replaySpeed: function (text) {
        var speed = withBytes(module, new TextEncoder().encode(text), function (address, size) {
          return module._pelloran_recording_speed(address, size);
        });
        return speed < 0 ? null : speed;
      },
      // readRecording(bytes, name, speed): a --log transcript read, {reason, figures, error,
      // note, recording}; recording (a Recording, or null where it is refused) plays the
      // device's side of it, each delay divided by speed (0: none).
      readRecording: function (bytes, name, speed) {
        return withBytes(module, bytes, function (address, size) {
          return withBytes(module, new TextEncoder().encode(name), function (nameAddress, nameSize) {
            var reader = new Reader(module, module._pelloran_recording_read(address, size, nameAddress, nameSize, speed));
            var read = reader.fields({}, "reason:text figures:texts error:text note:text");
            read.recording = reader.flag() ? new Recording(module, reader) : null;
            return read;
          });
        });
      },
    };
  }

  function createPelloranCore() {
    return PelloranCoreModule().then(wrap);
  }

  if (typeof module === "object" && module.exports) module.exports = createPelloranCore;
  else root.createPelloranCore = createPelloranCore;
})(typeof window === "object" ? window : globalThis);
