// SPDX-License-Identifier: GPL-3.0-or-later
// The page: picks or takes a dropped image, checks and describes it with the
// protocol core, and runs the core's update session over Web MIDI. Every
// protocol decision is the core's, which ports make a device included; this
// file only carries bytes and timers between the core and the browser. A
// classic script, so that the single-file build also runs from file://.
(function () {
  "use strict";

  // ---- language and texts ----

  var strings = window.PELLORAN_STRINGS;

  // Simplified Chinese for zh, zh-CN, zh-SG, zh-Hans...; the page has no Traditional
  // Chinese, so Taiwan's, Hong Kong's and Macao's Chinese get English.
  function pageLanguage(tag) {
    var lower = String(tag || "").toLowerCase();
    if (!/^zh(-|$)/.test(lower)) return "en";
    return /-(hant|tw|hk|mo)(-|$)/.test(lower) ? "en" : "zh";
  }

  var language = pageLanguage(navigator.language);

  function tr(text) {
    return (language === "zh" && strings.zh[text]) || text;
  }

  // A translated text with %1, %2... filled in.
  function trWith(text) {
    var values = Array.prototype.slice.call(arguments, 1);
    return tr(text).replace(/%(\d)/g, function (all, n) { return values[n - 1]; });
  }

  // "Label: text", with no space after a full-width colon.
  function labelled(label, text) {
    var shown = tr(label);
    return shown + (/：$/.test(shown) ? "" : " ") + text;
  }

  // The colon a text without one takes before what follows, in the page's language.
  function withColon(text) {
    return tr(text) + (language === "zh" ? "：" : ":");
  }

  // Chinese lines break between words only (with word-break: keep-all): a break
  // opportunity, <wbr>, between two words the browser's segmenter finds.
  var segmenter = language === "zh" && window.Intl && Intl.Segmenter ? new Intl.Segmenter("zh", { granularity: "word" }) : null;
  var han = /[\u3400-\u9fff]/;

  function show(element, text) {
    element.textContent = "";
    if (!segmenter) {
      element.textContent = text;
      return;
    }
    var before = "";
    Array.from(segmenter.segment(text), function (part) { return part.segment; }).forEach(function (word) {
      if (han.test(before.slice(-1)) && han.test(word.charAt(0))) element.appendChild(document.createElement("wbr"));
      element.appendChild(document.createTextNode(word));
      before = word;
    });
  }

  // Long runs without spaces (a SHA-256) break at even groups, not wherever the line ends.
  function showInGroups(element, text, size) {
    element.textContent = "";
    for (var at = 0; at < text.length; at += size) {
      if (at > 0) element.appendChild(document.createElement("wbr"));
      element.appendChild(document.createTextNode(text.slice(at, at + size)));
    }
  }

  var $ = function (id) { return document.getElementById(id); };
  var panel = $("panel");
  var inner = $("inner");
  var fileName = $("file-name");
  var fileInput = $("file-input");
  var browseButton = $("browse");
  var updateButton = $("update");
  var info = $("info");
  var signatureLine = $("signature");
  var facts = $("facts");
  var deviceBox = $("devices");
  var deviceList = $("device-list");
  var interruptedNotice = $("interrupted");
  var midiMessage = $("midi-message");
  var allowButton = $("allow-midi");
  var overlay = $("overlay");
  var resultDialog = $("result");

  var core = null;          // the WebAssembly core, once loaded
  var image = null;         // {bytes, report, name} of the valid image chosen last
  var midiAccess = null;    // granted Web MIDI access
  var devices = [];         // the image's devices among the ports: {output, input, name, label, lock, busy}
  var chosenDevice = null;  // the output port's id, or ALL; only asked for with two or more
  var choiceLost = false;   // the unit chosen has left: Update waits for a new choice
  var run = null;           // the running update of one or more devices, if any

  var ALL = "all";
  var UNPLUGGED = "The device was unplugged during the update. Plug it back in, then update it again.";
  var INTERRUPTED = "The last update of %1 was interrupted before it finished, so the device may hold an incomplete firmware. Update it again.";
  var NOT_A_PAIR = "These files are not one image and its signature. Choose one image, or an image together with its signature IMAGE.minisig.";
  // The core's image verdicts in plain words.
  var REASONS = {
    "unreadable": "The file could not be read.",
    "too short": "The file is too short to be a firmware image.",
    "wrong magic": "The file is not a firmware image.",
    "payload past the end of the file": "The file is cut short: it holds less firmware than it announces.",
    "checksum mismatch": "The firmware in the file is damaged: its checksum does not match.",
    "empty payload": "The file holds no firmware.",
  };

  document.documentElement.lang = language === "zh" ? "zh-CN" : "en";
  Array.prototype.forEach.call(document.querySelectorAll("[data-text]"), function (element) {
    show(element, tr(element.getAttribute("data-text")));
  });
  document.title = tr("Firmware Update") + " " + strings.version;

  // ---- heard: one live region, each message once ----

  // Messages of one moment are read together, and none twice in a row: a screen
  // reader hears a change, not every time the page redraws the same words.
  var announcer = (function () {
    var region = $("announcer");
    var pending = [];
    var last = null;

    function flush() {
      var text = pending.join(" ");
      pending = [];
      if (text) region.textContent = text;
    }

    return {
      say: function (text) {
        if (!text || text === last) return;
        last = text;
        if (pending.length === 0) setTimeout(flush, 0);
        pending.push(text);
      },
    };
  })();

  // ---- seen: the focus on a visible control ----

  function focusable(element) {
    return element && element.isConnected && !element.disabled && !element.closest("[hidden]") &&
           !element.closest("[inert]") && element.getClientRects().length > 0;
  }

  // The device choice's checked unit, or its first, if the choice is shown.
  function deviceChoiceControl(value) {
    if (deviceBox.hidden) return null;
    var radios = Array.prototype.slice.call(deviceList.querySelectorAll("input:not(:disabled)"));
    return radios.filter(function (radio) { return radio.value === value; })[0] ||
           radios.filter(function (radio) { return radio.checked; })[0] || radios[0] || null;
  }

  // Runs a change of the page; a focused control it removed, hid or disabled hands the
  // focus on: to its own new copy in the device list, the device choice, Update or Browse.
  function keepingFocus(change) {
    var before = document.activeElement;
    var had = before && before !== document.body && panel.contains(before);
    var value = had && before.name === "device" ? before.value : null;
    change();
    if (!had || focusable(before)) return;
    var next = [deviceChoiceControl(value), updateButton, browseButton].filter(focusable)[0];
    if (next) next.focus();
  }

  // ---- one update per device, across the browser's tabs and windows ----

  // The tab that updates a device holds its lock for the whole update. Other tabs ask
  // which locks are held when something changes, and while one is, every second (a
  // tab that closes releases its locks without a word).
  var deviceLocks = (function () {
    var supported = !!(navigator.locks && navigator.locks.request && navigator.locks.query);
    var own = {};        // lock name: its release
    var elsewhere = [];  // names held by other tabs
    var listeners = [];
    var polling = null;
    var channel = null;
    try { channel = new BroadcastChannel("pelloran.updates"); } catch (e) { /* polling alone */ }

    function changed() { listeners.forEach(function (listener) { listener(); }); }

    function refresh() {
      if (!supported) return Promise.resolve();
      return navigator.locks.query().then(function (state) {
        var names = state.held.map(function (lock) { return lock.name; }).filter(function (name) {
          return /^pelloran\.update /.test(name) && !own[name];
        });
        var different = names.join("\n") !== elsewhere.join("\n");
        elsewhere = names;
        clearTimeout(polling);
        polling = elsewhere.length ? setTimeout(refresh, 1000) : null;
        if (different) changed();
      }, function () { /* nothing known */ });
    }

    if (channel) channel.onmessage = refresh;

    function tell() {
      if (channel) channel.postMessage("changed");
    }

    return {
      name: function (port) { return "pelloran.update " + port.id; },
      heldElsewhere: function (name) { return elsewhere.indexOf(name) >= 0; },
      heldByAnyone: function (name) { return !!own[name] || elsewhere.indexOf(name) >= 0; },
      onChange: function (listener) { listeners.push(listener); },
      refresh: refresh,
      // Resolves to the lock's release, or null when another tab holds it. Where the
      // browser gives this page no locks (a file opened from disk may have none), the
      // update goes ahead unlocked, as in a browser without them.
      hold: function (name) {
        var unlocked = function () {};
        if (!supported) return Promise.resolve(unlocked);
        return new Promise(function (resolve) {
          navigator.locks.request(name, { ifAvailable: true }, function (lock) {
            if (!lock) return resolve(null);
            return new Promise(function (release) {
              own[name] = function () {
                delete own[name];
                release();
                tell();
              };
              resolve(own[name]);
              tell();
            });
          }).catch(function () { resolve(unlocked); });
        });
      },
    };
  })();

  // ---- an update cut off by a reload or a closed tab ----

  // A record per device, written once its lock is held and removed when its update
  // ends with a result, before the lock goes: a record whose lock nobody holds is an
  // update that ended without one.
  var underWay = (function () {
    var prefix = "pelloran.underWay ";

    function records() {
      var found = {};
      try {
        for (var i = 0; i < localStorage.length; ++i) {
          var key = localStorage.key(i);
          if (key.indexOf(prefix) === 0) found[key.slice(prefix.length)] = localStorage.getItem(key);
        }
      } catch (e) { /* nothing kept */ }
      return found;
    }

    return {
      // A demo's recorded device is none of the owner's: nothing of it is kept.
      set: function (lockName, label) {
        if (demo) return;
        try { localStorage.setItem(prefix + lockName, label); } catch (e) { /* not kept */ }
      },
      clear: function (lockName) { try { localStorage.removeItem(prefix + lockName); } catch (e) { /* nothing kept */ } },
      // The labels of updates that ended without a result: seen before and after the
      // look at the locks, so that one starting or ending meanwhile is not taken for one.
      interrupted: function () {
        var before = records();
        return deviceLocks.refresh().then(function () {
          var after = records();
          return Object.keys(after).filter(function (name) {
            return before[name] === after[name] && !deviceLocks.heldByAnyone(name);
          }).map(function (name) { return after[name]; });
        });
      },
    };
  })();

  function refreshInterruptedNotice() {
    return underWay.interrupted().then(function (labels) {
      var text = labels.map(function (label) { return trWith(INTERRUPTED, label); }).join(" ");
      if (text === interruptedNotice.textContent) return;
      show(interruptedNotice, text);
      interruptedNotice.hidden = !text;
      announcer.say(text);
    });
  }

  // ---- choosing an image ----

  function showFileName(name) {
    fileName.textContent = name;
    fileName.title = name;
    fileName.classList.remove("placeholder");
  }

  // A refusal: the file's name stays, the reason is said in plain words.
  function refuse(name, why, more) {
    image = null;
    showFileName(name);
    var text = labelled(withColon("Invalid Firmware"), tr(why) + (more ? " " + more : ""));
    show(info, text);
    info.classList.add("problem");
    signatureLine.hidden = true;
    facts.hidden = true;
    announcer.say(text);
    refreshDevices();
  }

  // What the signature says of an accepted image.
  function signatureSentence(report) {
    if (report.signature !== "signed") return tr("Not signed: nothing shows that this image comes from its maker.");
    return report.trustedComment ? trWith("Signed by %1: %2", report.signatureKeyId, report.trustedComment)
                                 : trWith("Signed by %1", report.signatureKeyId);
  }

  function accept(name, bytes, report) {
    image = { bytes: bytes, report: report, name: name };
    showFileName(name);
    show(info, report.description);
    info.classList.remove("problem");
    var signed = signatureSentence(report);
    show(signatureLine, signed);
    signatureLine.classList.toggle("unsigned", report.signature !== "signed");
    signatureLine.hidden = false;
    $("size").textContent = bytes.length.toLocaleString(language === "zh" ? "zh-CN" : "en") + " " + tr("bytes");
    showInGroups($("sha256"), report.sha256, 8);
    facts.hidden = false;
    announcer.say(report.description + ". " + signed);
    refreshDevices();
  }

  // The image and its signature, picked or dropped together: one file, or an
  // image with IMAGE.minisig. Anything else is no choice (null).
  function imageAndSignature(files) {
    if (files.length === 1) return { image: files[0], signature: null };
    if (files.length !== 2) return null;
    var a = files[0], b = files[1];
    if (b.name === a.name + ".minisig") return { image: a, signature: b };
    if (a.name === b.name + ".minisig") return { image: b, signature: a };
    return null;
  }

  function choose(files) {
    if (run) return;
    var chosen = imageAndSignature(files);
    if (!chosen) {
      return refuse(files.map(function (file) { return file.name; }).join(", "), NOT_A_PAIR);
    }
    var name = chosen.image.name;
    // A signature that cannot be read is told apart from none (false, not null).
    var signature = chosen.signature ? chosen.signature.arrayBuffer().then(
      function (buffer) { return new Uint8Array(buffer); }, function () { return false; }) : null;
    // A choice made while the core still loads is checked once it is there.
    Promise.all([chosen.image.arrayBuffer(), signature, coreReady]).then(function (loaded) {
      var bytes = new Uint8Array(loaded[0]);
      // One pass over the bytes: the check, the SHA-256 and the signature.
      var report = core.inspect(bytes, loaded[1]);
      if (!report.valid) return refuse(name, REASONS[report.verdict] || REASONS.unreadable);
      // An untrusted key named by its id, which the owner compares with the maker's key files.
      if (!report.acceptable) {
        return refuse(name, report.signatureProblem,
                      report.signature === "signature-unknown-key"
                        ? tr(report.keyIdSentence).replace(report.keyIdPlaceholder, report.signatureKeyId) : "");
      }
      accept(name, bytes, report);
    }, function () { refuse(name, REASONS.unreadable); });
  }

  browseButton.addEventListener("click", function () { fileInput.click(); });
  fileInput.addEventListener("change", function () {
    if (fileInput.files.length > 0) choose(Array.prototype.slice.call(fileInput.files));
    fileInput.value = "";
  });

  // A drop counts as a Browse choice, its refusals too; during a transfer drops are
  // not taken at all.
  function droppedFolder(event) {
    var items = event.dataTransfer.items || [];
    for (var i = 0; i < items.length; ++i) {
      var entry = items[i].webkitGetAsEntry ? items[i].webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) return entry.name;
    }
    return null;
  }
  document.addEventListener("dragover", function (event) {
    event.preventDefault();
    event.dataTransfer.dropEffect = run ? "none" : "copy";
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (!event.relatedTarget) document.body.classList.remove("dragging");
  });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    document.body.classList.remove("dragging");
    if (run) return;
    var folder = droppedFolder(event);
    var files = Array.prototype.slice.call(event.dataTransfer.files);
    if (demo && demo.takesDrop(event, folder === null ? files : [])) return demo.choose(folder === null ? files : []);
    if (folder !== null) return refuse(folder, "A folder is no firmware image. Choose one image file.");
    if (files.length > 0) choose(files);
  });

  // ---- the demo mode: a recorded device ----

  // With ?demo the page updates the device of a --log transcript the user chooses: the
  // core's recorded device plays the device's side of it in place of the browser's MIDI
  // (demo.js), each reply after its recorded delay divided by ?speed= ("max": none).
  // What the page sent is held against what the recording has, message by message.
  var demo = (function () {
    var query = new URLSearchParams(location.search);
    if (!query.has("demo")) return null;

    var section = $("demo");
    var message = $("demo-message");
    var replay = $("demo-replay");
    var imageLine = $("demo-image");
    var input = $("transcript-input");
    var transcript = null;  // {name, bytes} of the transcript read last
    var recording = null;   // the device playing it
    var matched = 0;        // messages the page sent as recorded, this update
    var parting = null;     // where the page parted from the recording, a sentence
    var midi = window.createDemoMidi(function (answer) {
      matched = answer.matched;
      if (answer.parting && !parting) {
        parting = partingSentence(answer.parting);
        showReplay(parting, true);
      }
    });

    // Refusals and notes by the core's reason; %1 is the file's name, then its figures.
    var REFUSALS = {
      "no-lines": "%1 holds no transcript lines. Choose the file that pelloran-cli --log wrote.",
      "older-format": "%1 is not a transcript this version replays: it has no line of transcript format %2. A transcript of an older pelloran-cli has no run tags; record the update again with this one.",
      "nothing-sent": "%1 holds no message sent to a device: no update reached one.",
      "start-missing": "%1: run %2 has no version line, so its start is missing. Send the whole run, from its first line.",
      "no-such-run": "%1 holds no run %2.",
      "other-format": "%1: run %2 is in transcript format %3; this version replays format %4.",
      "several-devices": "%1: run %2 updated %3 devices (outputs %4); the page replays a run of one device. Replay it with pelloran-cli-sim, which chooses the device with PELLORAN_SIM_REPLAY_OUTPUT.",
      "no-such-output": "%1: run %2 has no lines of output %3.",
      "sent-without-bytes": "%1, line %2: a message sent without its bytes.",
      "run-sent-nothing": "%1: run %2 sent no message to the device.",
      "cut-short": "%1: run %2 stops before its result (the transcript was cut short after line %3). It is replayed up to its message %4.",
      "last-line-cut": "%1: its last line is cut short and was left out.",
    };
    var NAMED = { handshake: "handshake request %1", start: "start %1", end: "end %1" };

    function reasonSentence(read, name) {
      var text = REFUSALS[read.reason];
      // A reason this page does not know is still said, in the core's words.
      return text ? trWith.apply(null, [text, name].concat(read.figures)) : read.error || read.note;
    }

    function hex(bytes) {
      return Array.prototype.map.call(bytes, function (byte) { return (byte < 16 ? "0" : "") + byte.toString(16); }).join(" ");
    }

    function described(sent) {
      if (sent.kind === "data") {
        var index = sent.indexByte === null ? "?" : String(sent.indexByte);
        return sent.checksum === null ? trWith("data packet, index byte %1, %2 bytes", index, sent.size)
                                      : trWith("data packet, index byte %1, checksum 0x%2, %3 bytes", index, hex([sent.checksum]), sent.size);
      }
      var bytes = sent.whole ? hex(sent.bytes) : trWith("%1 … (%2 bytes)", hex(sent.bytes), sent.size);
      return NAMED[sent.kind] ? trWith(NAMED[sent.kind], bytes) : bytes;
    }

    function partingSentence(part) {
      if (!part.expected) {
        return trWith("Message %1 parts from the recording: the recording ends after message %2, and the page sent %3.",
                      part.message, recording.messages, described(part.received));
      }
      // Why, in the core's words ("another checksum"...), translated.
      return trWith("Message %1 parts from the recording (%2): the recording has %3 (its line %4), and the page sent %5.",
                    part.message, tr(part.why), described(part.expected), part.expected.line, described(part.received));
    }

    function say(text, problem) {
      show(message, text);
      message.classList.toggle("problem", !!problem);
      announcer.say(text);
    }

    function showReplay(text, problem) {
      show(replay, text);
      replay.hidden = !text;
      replay.classList.toggle("problem", !!problem);
      announcer.say(text);
    }

    // The speed the address asks for; a text that names none plays as recorded, and says so.
    function pace() {
      var asked = query.get("speed");
      var taken = asked === null ? 1 : core.replaySpeed(asked);
      return { speed: taken === null ? 1 : taken,
               problem: taken === null ? trWith("The speed %1 is not one the demo takes (a number above 0, or max): the recording plays at its own speed.", asked) : "" };
    }

    // The transcript's device plugged in, playing the recording from its first message:
    // the core's reading of the transcript, with the speed the address asks for.
    function plug() {
      if (recording) recording.dispose();
      recording = null;
      matched = 0;
      parting = null;
      var speed = pace();
      var read = core.readRecording(transcript.bytes, transcript.name, speed.speed);
      recording = read.recording;
      if (recording) midi.plug(recording);
      else midi.unplug();
      read.paceProblem = speed.problem;
      return read;
    }

    function load(name, bytes) {
      transcript = { name: name, bytes: bytes };
      showReplay("");
      var read = plug();
      if (!recording) {
        transcript = null;
        return say(labelled(withColon("Transcript refused"), reasonSentence(read, name)), true);
      }
      var parts = [trWith("%1: run %2, %3 messages to port %4, for the image with SHA-256 %5.", name, recording.run,
                          recording.messages, recording.portName, recording.imageSha256 || tr("unknown"))];
      if (!recording.cutShort) parts.push(trWith("Recorded: %1", recording.resultLine));
      if (read.note) parts.push(reasonSentence(read, name));
      if (read.paceProblem) parts.push(read.paceProblem);
      say(parts.join(" "), !!read.note || !!read.paceProblem);
    }

    function choose(files) {
      if (run) return;
      if (files.length !== 1) return say(tr("Choose one transcript file."), true);
      var file = files[0];
      Promise.all([file.arrayBuffer(), coreReady]).then(function (loaded) {
        load(file.name, new Uint8Array(loaded[0]));
      }, function () { say(labelled(withColon("Transcript refused"), tr(REASONS.unreadable)), true); });
    }

    // What the page sent against the recording, once an update has ended: a sentence,
    // and whether the two agree.
    function outcome() {
      if (parting) return { text: parting, agree: false };
      if (matched < recording.messages) {
        return { text: trWith("The update ended after message %1; the recording goes on to message %2.", matched, recording.messages),
                 agree: false };
      }
      return { text: trWith(recording.deviceWentAway ? "The page sent all %1 messages as recorded, and the device went away as it did."
                                                     : "The page sent all %1 messages as recorded.", matched),
               agree: true };
    }

    // An image other than the one the transcript recorded is said before Update: the
    // replay will part at its first message that differs.
    function compareImage(chosen) {
      var other = recording && chosen && recording.imageSha256 && chosen.report.sha256 !== recording.imageSha256;
      var text = other ? trWith("This is not the image the transcript recorded (SHA-256 %1): the replay parts from the recording at the first message that differs.",
                                recording.imageSha256) : "";
      if (text === imageLine.textContent) return;
      show(imageLine, text);
      imageLine.hidden = !text;
      announcer.say(text);
    }

    section.hidden = false;
    $("transcript").addEventListener("click", function () { input.click(); });
    input.addEventListener("change", function () {
      if (input.files.length > 0) choose(Array.prototype.slice.call(input.files));
      input.value = "";
    });

    return {
      access: midi.access,
      // A drop on the demo's section, or of a file named *.log, is a transcript.
      takesDrop: function (event, files) {
        return section.contains(event.target) || (files.length === 1 && /\.log$/i.test(files[0].name));
      },
      choose: choose,
      compareImage: compareImage,
      // After an update: what the page sent against the recording, a sentence (none
      // without a transcript); the device is plugged in again, to play it from its start.
      finished: function () {
        if (!recording) return "";
        var said = outcome();
        showReplay(said.text, !said.agree);
        plug();
        return said.text;
      },
    };
  })();

  // ---- the image's devices ----

  function connected(map) {
    var ports = [];
    map.forEach(function (port) { if (port.state === "connected") ports.push(port); });
    return ports;
  }

  function names(ports) {
    return ports.map(function (port) { return port.name; });
  }

  // Units of the image's device keep their numbers while they stay (a unit leaving
  // renumbers no other); one plugged in takes the lowest number free.
  var unitNumbers = {};

  function numberUnits(ids) {
    Object.keys(unitNumbers).forEach(function (id) { if (ids.indexOf(id) < 0) delete unitNumbers[id]; });
    ids.forEach(function (id) {
      if (unitNumbers[id]) return;
      var taken = Object.keys(unitNumbers).map(function (other) { return unitNumbers[other]; });
      var number = 1;
      while (taken.indexOf(number) >= 0) ++number;
      unitNumbers[id] = number;
    });
  }

  // The devices the core finds among the connected ports, each named by the name its
  // output presents and, where there may be more than one, its unit number.
  function findDevices() {
    if (!midiAccess || !image || !core) return [];
    var outputs = connected(midiAccess.outputs);
    var inputs = connected(midiAccess.inputs);
    var found = core.devices(names(outputs), names(inputs), image.report.portNames);
    var ids = found.map(function (device) { return outputs[device.output].id; });
    numberUnits(ids);
    // A unit alone goes by its name, unless the owner has had to tell units apart.
    var numbered = found.length > 1 || chosenDevice !== null || choiceLost ||
                   ids.some(function (id) { return unitNumbers[id] > 1; });
    var byNumber = function (a, b) { return unitNumbers[outputs[a.output].id] - unitNumbers[outputs[b.output].id]; };
    return found.slice().sort(byNumber).map(function (device) {
      var output = outputs[device.output];
      var number = unitNumbers[output.id];
      var lock = deviceLocks.name(output);
      return {
        output: output,
        input: device.input >= 0 ? inputs[device.input] : null,
        name: device.name,
        label: numbered ? trWith("%1 (unit %2)", device.name, number) : device.name,
        lock: lock,
        busy: deviceLocks.heldElsewhere(lock),
      };
    });
  }

  function setMidiMessage(text, problem) {
    show(midiMessage, text);
    midiMessage.classList.toggle("problem", !!problem);
    announcer.say(text);
  }

  function busyText(device) {
    return trWith("%1 is busy with an update in another tab.", device.label);
  }

  function deviceOption(value, text, checked, disabled) {
    var label = document.createElement("label");
    var radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "device";
    radio.value = value;
    radio.checked = checked;
    radio.disabled = disabled;
    radio.addEventListener("change", function () {
      chosenDevice = value;
      choiceLost = false;
      refreshUpdateButton();
      refreshMidiMessage();
    });
    var words = document.createElement("span");
    show(words, text);
    label.appendChild(radio);
    label.appendChild(words);
    return label;
  }

  // The unit chosen leaving clears the choice: the next in its place is not taken for it.
  function forgetChoiceOfUnitsGone() {
    var ids = devices.map(function (device) { return device.output.id; });
    var gone = chosenDevice === ALL ? devices.length < 2 : chosenDevice !== null && ids.indexOf(chosenDevice) < 0;
    if (!gone) return;
    chosenDevice = null;
    choiceLost = true;
  }

  // The devices listed to choose from when there are two or more, or when the unit
  // chosen has left: none is taken without the owner's word. Rebuilt only when it shows
  // something else, so that a port change elsewhere leaves it (and the focus) alone.
  var shownChoice = null;

  function showDeviceChoice() {
    var listed = devices.length >= 2 || (choiceLost && devices.length >= 1);
    var options = !listed ? [] : devices.map(function (device) {
      var text = device.busy ? device.label + " — " + tr("busy with an update in another tab") : device.label;
      return { value: device.output.id, text: text, disabled: device.busy };
    });
    if (devices.length >= 2) {
      options.push({ value: ALL, text: tr("All of them, one after another"),
                     disabled: devices.some(function (device) { return device.busy; }) });
    }
    var key = JSON.stringify([options, chosenDevice]);
    if (key === shownChoice) return;
    shownChoice = key;
    keepingFocus(function () {
      deviceBox.hidden = !listed;
      deviceList.textContent = "";
      options.forEach(function (option) {
        deviceList.appendChild(deviceOption(option.value, option.text, chosenDevice === option.value, option.disabled));
      });
    });
  }

  function refreshDevices() {
    if (run) return;
    if (demo) demo.compareImage(image);
    devices = findDevices();
    forgetChoiceOfUnitsGone();
    showDeviceChoice();
    refreshMidiMessage();
    refreshUpdateButton();
  }

  deviceLocks.onChange(function () {
    refreshDevices();
    refreshInterruptedNotice();
  });

  function refreshMidiMessage() {
    if (!midiAccess) return;
    if (!image) return setMidiMessage(tr("MIDI ready."));
    var chosen = chosenDevices();
    if (choiceLost && chosen.length === 0 && devices.length > 0) {
      setMidiMessage(tr("The device you chose was unplugged. Choose the device to update again."), true);
    } else if (chosen.length === 1 && chosen[0].busy) {
      setMidiMessage(busyText(chosen[0]), true);
    } else if (devices.length >= 2) {
      setMidiMessage(chosen.length === 1 ? labelled("Device connected:", chosen[0].label)
                                         : trWith("%1 devices connected. Choose one, or all of them.", devices.length));
    } else if (devices.length === 1 && devices[0].input) {
      setMidiMessage(labelled("Device connected:", devices[0].label));
    } else {
      setMidiMessage(labelled("Device not connected:", image.report.portNames.join(", ")), true);
    }
  }

  // The devices Update goes to, in order.
  function chosenDevices() {
    if (devices.length < 2 && !choiceLost) return devices.slice(0, 1);
    if (chosenDevice === ALL) return devices.slice();
    return devices.filter(function (device) { return device.output.id === chosenDevice; });
  }

  function refreshUpdateButton() {
    var chosen = chosenDevices();
    var waitsForChoice = (devices.length >= 2 || (choiceLost && devices.length > 0)) && chosen.length === 0;
    // With no device found, Update still runs, to say so as the window does.
    keepingFocus(function () {
      updateButton.disabled = !(image && core && midiAccess) || waitsForChoice ||
                              chosen.some(function (device) { return device.busy; });
    });
  }

  // ---- MIDI access ----

  function granted(access) {
    midiAccess = access;
    keepingFocus(function () { allowButton.hidden = true; });
    access.addEventListener("statechange", function (event) {
      if (run) run.portChanged(event.port);
      refreshDevices();
    });
    refreshDevices();
  }

  function refused(error) {
    keepingFocus(function () { allowButton.hidden = true; });
    // Chromium rejects with InvalidStateError where the system has no MIDI at all.
    if (error && error.name === "InvalidStateError") {
      setMidiMessage(tr("This computer offers the browser no MIDI system. Connect the device, then reload the page."), true);
    } else {
      setMidiMessage(tr("MIDI access was refused. Allow MIDI devices for this page in the browser's site settings, then reload the page."), true);
    }
  }

  function requestAccess() {
    navigator.requestMIDIAccess({ sysex: true }).then(granted, refused);
  }

  function startMidi() {
    // The demo's recorded device needs no MIDI of the browser's, nor its permission.
    if (demo) return granted(demo.access);
    if (!navigator.requestMIDIAccess) {
      setMidiMessage(tr("This browser cannot talk to MIDI devices. Open this page in Chrome, Edge or Opera on a computer."), true);
      return;
    }
    // The browser's question never times out, so the page says first why it asks,
    // unless the answer is already known.
    var explain = function () {
      setMidiMessage(tr("This page updates your device over MIDI. Your browser will ask next whether the page may use MIDI devices, System Exclusive messages included: the update needs them. The question stays open until you answer it."));
      allowButton.hidden = false;
    };
    if (!navigator.permissions || !navigator.permissions.query) return explain();
    navigator.permissions.query({ name: "midi", sysex: true }).then(function (status) {
      if (status.state === "granted") requestAccess();
      else if (status.state === "denied") refused(null);
      else explain();
    }, explain);
  }

  allowButton.addEventListener("click", function () {
    // The button goes; the focus goes on to Browse.
    keepingFocus(function () { allowButton.hidden = true; });
    requestAccess();
  });

  // ---- the update ----

  var bar = $("bar");

  function showProgress(percent) {
    $("bar-fill").style.width = percent + "%";
    $("bar-text").textContent = percent + "%";
    bar.setAttribute("aria-valuenow", String(percent));
  }

  function paragraph(parent, className, text) {
    var p = document.createElement("p");
    p.className = className;
    show(p, text);
    parent.appendChild(p);
  }

  // One result box for the whole run: each device with its outcome, then what
  // starts another update, so that the box's own key press starts nothing.
  function showResults(results) {
    var message = $("result-message");
    var failed = results.some(function (result) { return result.message !== "Update succeed"; });
    show($("result-title"), tr(failed ? "Error" : "Info"));
    resultDialog.classList.toggle("failed", failed);
    message.textContent = "";
    if (results.length === 1) {
      paragraph(message, "outcome", tr(results[0].message));
      if (results[0].device) paragraph(message, "device", labelled("Device:", results[0].device));
      if (results[0].detail) paragraph(message, "detail", tr(results[0].detail));
      if (results[0].replay) paragraph(message, "replay", results[0].replay);
    } else {
      var list = document.createElement("ul");
      list.className = "outcomes";
      results.forEach(function (result) {
        var item = document.createElement("li");
        show(item, labelled(withColon(result.device), tr(result.message)) + (result.detail ? " " + tr(result.detail) : ""));
        list.appendChild(item);
      });
      message.appendChild(list);
    }
    paragraph(message, "next", tr("To update again, press Update once more."));
    if (resultDialog.open) resultDialog.close();
    resultDialog.showModal();
  }

  // Closing the result leaves the focus on the device choice where there is one, else
  // on Browse: not on Update, so that a second key press starts nothing.
  resultDialog.addEventListener("close", function () {
    var next = [deviceChoiceControl(chosenDevice), browseButton].filter(focusable)[0];
    if (next) next.focus();
  });

  // One device's update: the core's session over its two ports.
  function Transfer(bytes, device, progressName, done) {
    var self = this;
    var session = core.createSession();
    var timer = null;
    var ports = { output: null, input: null };
    var announced = 0; // the start is said with the device's name

    function stopTimer() {
      if (timer !== null) clearInterval(timer);
      timer = null;
    }

    // The period repeats until the session stops or re-arms it.
    function armTimer(ms) {
      stopTimer();
      timer = setInterval(function () {
        if (run && run.transfer === self) apply(session.timerExpired());
      }, ms);
    }

    function listen(found) {
      if (ports.input && ports.input !== found.input) ports.input.onmidimessage = null;
      ports = found;
      if (ports.input) {
        ports.input.onmidimessage = function (event) {
          if (run && run.transfer === self) apply(session.deviceMessage(event.data));
        };
      }
    }

    function finish(result) {
      stopTimer();
      listen({ output: null, input: null });
      session.dispose();
      done(result);
    }

    // Announced at each quarter, not at each packet, with the device it is.
    function progress(done, total) {
      var percent = total ? Math.round(done * 100 / total) : 0;
      showProgress(percent);
      var quarter = Math.floor(percent / 25);
      if (quarter !== announced) {
        announced = quarter;
        announcer.say(labelled(withColon(progressName), percent + "%"));
      }
    }

    function isCurrent() { return run && run.transfer === self; }

    function apply(actions) {
      for (var i = 0; i < actions.length && isCurrent() && !self.ended; ++i) {
        var action = actions[i];
        switch (action.kind) {
          case "rescanPorts":
            var live = device && device.output.state === "connected";
            listen(live ? { output: device.output, input: device.input } : { output: null, input: null });
            apply(session.portsScanned(!!ports.output, !!(ports.input && ports.input.state === "connected")));
            break;
          case "send":
            // A port unplugged meanwhile throws; its state change ends the transfer.
            try {
              if (ports.output) ports.output.send(action.bytes);
            } catch (error) { /* nothing was sent */ }
            break;
          case "askToProceed":
            apply(session.proceed());
            break;
          case "armTimer":
            armTimer(action.ms);
            break;
          case "stopTimer":
            stopTimer();
            break;
          case "progress":
            progress(action.done, action.total);
            break;
          case "result":
            self.ended = true;
            finish(action.cause === "device-gone" ? { message: action.message, detail: UNPLUGGED, fromDevice: true }
                                                  : { message: action.message, fromDevice: action.cause !== "not-found" });
            break;
        }
      }
    }

    function same(a, b) { return a && b && a.id === b.id && a.type === b.type; }

    // Either of the device's ports gone: the transfer ends now, not after the time-outs,
    // and the result says what to do; but the device's last reply may come just after
    // this news (one that restarts once it has the image), and the session waits for it.
    self.portChanged = function (port) {
      if (self.ended || port.state !== "disconnected") return;
      if (!same(port, ports.output) && !same(port, ports.input)) return;
      apply(session.deviceLeft());
    };

    self.begin = function () {
      apply(session.start(bytes));
    };
  }

  // An update of the chosen devices, one after another, each under its lock.
  function Run(bytes, targets) {
    var self = this;
    var results = [];
    var next = 0;

    function startNext() {
      var number = next + 1;
      var device = targets[next++];
      // The bar starts from nothing at once, not from the last device's figure while the lock is asked for.
      showProgress(0);
      var title = device ? labelled("Updating", device.label) : tr("Updating");
      var count = targets.length > 1 ? trWith("device %1 of %2", number, targets.length) : "";
      show($("overlay-title"), title);
      show($("overlay-count"), count);
      $("overlay-count").hidden = !count;
      announcer.say(count ? title + ", " + count : title);
      var progressName = device ? (count ? device.label + ", " + count : device.label) : tr("Updating");
      var ended = function (result, release) {
        result.device = device ? device.label : "";
        results.push(result);
        // A result from the device, whatever it is, is no interrupted update; the
        // record goes before the lock.
        if (device && result.fromDevice) underWay.clear(device.lock);
        if (release) release();
        if (next < targets.length) return setTimeout(startNext, 0);
        end();
      };
      if (!device) return (self.transfer = new Transfer(bytes, null, progressName, ended)).begin();
      deviceLocks.hold(device.lock).then(function (release) {
        if (!release) return ended({ message: "Update error", detail: busyText(device) }, null);
        underWay.set(device.lock, device.label);
        self.transfer = new Transfer(bytes, device, progressName, function (result) { ended(result, release); });
        self.transfer.begin();
      });
    }

    function end() {
      // The demo says, with the result, what the page sent against the recording.
      if (demo) results[results.length - 1].replay = demo.finished();
      run = null;
      overlay.hidden = true;
      inner.inert = false;
      refreshDevices();
      refreshInterruptedNotice();
      showResults(results);
    }

    self.portChanged = function (port) {
      if (self.transfer) self.transfer.portChanged(port);
    };

    self.begin = function () {
      // Nothing under the overlay answers while it is up, the keyboard included.
      inner.inert = true;
      overlay.hidden = false;
      // With no device found, one session still runs, to report it as the window does.
      if (targets.length === 0) targets = [null];
      startNext();
    };
  }

  updateButton.addEventListener("click", function () {
    if (!image || !midiAccess || run || updateButton.disabled) return;
    run = new Run(image.bytes, chosenDevices());
    run.begin();
  });

  window.addEventListener("beforeunload", function (event) {
    if (!run) return;
    event.preventDefault();
    event.returnValue = "";
  });

  // ---- start ----

  var coreReady = window.createPelloranCore().then(function (loaded) {
    core = loaded;
    refreshDevices();
  });
  refreshInterruptedNotice();
  startMidi();
})();
