// SPDX-License-Identifier: GPL-3.0-or-later
// The page: picks or takes a dropped image, checks and describes it with the
// protocol core, and runs the core's update session over Web MIDI. Every
// protocol decision is the core's, which ports make a device included; this
// file only carries bytes and timers between the core and the browser. A
// classic script, so that the single-file build also runs from file://.
(function () {
  "use strict";

  var strings = window.PELLORAN_STRINGS;
  var language = /^zh\b/i.test(navigator.language || "") ? "zh" : "en";

  function tr(text) {
    return (language === "zh" && strings.zh[text]) || text;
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

  var $ = function (id) { return document.getElementById(id); };
  var heading = $("heading");
  var inner = $("inner");
  var fileName = $("file-name");
  var fileInput = $("file-input");
  var browseButton = $("browse");
  var updateButton = $("update");
  var info = $("info");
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
  var devices = [];         // the image's devices among the ports: {output, input, label}
  var chosenDevice = null;  // the output port's id, or ALL; only asked for with two or more
  var run = null;           // the running update of one or more devices, if any

  var ALL = "all";
  var UNPLUGGED = "The device was unplugged during the update. Plug it back in, then update it again.";
  var INTERRUPTED = "The last update was interrupted before it finished, so the device may hold an incomplete firmware. Update it again.";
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
    element.textContent = tr(element.getAttribute("data-text"));
  });
  document.title = tr("Firmware Update") + " " + strings.version;

  // ---- an update cut off by a reload or a closed tab ----

  // Written while a transfer runs, removed when it ends: found on a later visit, it
  // says the last one never finished.
  var interruptedKey = "pelloran.updateUnderWay";
  var memory = {
    get: function () { try { return localStorage.getItem(interruptedKey); } catch (e) { return null; } },
    set: function (value) { try { localStorage.setItem(interruptedKey, value); } catch (e) { /* not kept */ } },
    clear: function () { try { localStorage.removeItem(interruptedKey); } catch (e) { /* nothing kept */ } },
  };
  (function () {
    var device = memory.get();
    if (device === null) return;
    interruptedNotice.textContent = tr(INTERRUPTED) + (device ? " (" + device + ")" : "");
    interruptedNotice.hidden = false;
  })();

  // ---- choosing an image ----

  // verdict: the core's verdict on the image; why: the sentence a refused signature
  // gives instead.
  function showInvalid(name, verdict, why) {
    image = null;
    fileName.textContent = name;
    fileName.title = name;
    fileName.classList.remove("placeholder");
    info.textContent = labelled(withColon("Invalid Firmware"), tr(why || REASONS[verdict] || REASONS.unreadable));
    info.classList.add("problem");
    facts.hidden = true;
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
    if (!chosen) return showInvalid(files[0] ? files[0].name : "", "unreadable");
    var name = chosen.image.name;
    // A signature that cannot be read is told apart from none (false, not null).
    var signature = chosen.signature ? chosen.signature.arrayBuffer().then(
      function (buffer) { return new Uint8Array(buffer); }, function () { return false; }) : null;
    // A choice made while the core still loads is checked once it is there.
    Promise.all([chosen.image.arrayBuffer(), signature, coreReady]).then(function (loaded) {
      var bytes = new Uint8Array(loaded[0]);
      // One pass over the bytes: the check, the SHA-256 and the signature.
      var report = core.inspect(bytes, loaded[1]);
      if (!report.valid) return showInvalid(name, report.verdict);
      if (!report.acceptable) return showInvalid(name, report.verdict, report.signatureProblem);
      image = { bytes: bytes, report: report, name: name };
      fileName.textContent = name;
      fileName.title = name;
      fileName.classList.remove("placeholder");
      info.textContent = report.description + (report.signer ? ", " + report.signer : "");
      info.classList.remove("problem");
      $("size").textContent = bytes.length.toLocaleString(language === "zh" ? "zh-CN" : "en") + " " + tr("bytes");
      $("sha256").textContent = report.sha256;
      facts.hidden = false;
      refreshDevices();
    }, function () { showInvalid(name, "unreadable"); });
  }

  browseButton.addEventListener("click", function () { fileInput.click(); });
  fileInput.addEventListener("change", function () {
    if (fileInput.files.length > 0) choose(Array.prototype.slice.call(fileInput.files));
    fileInput.value = "";
  });

  // A drop counts as a Browse choice; a folder, files that are not one image
  // (with its signature), or any drop during a transfer is refused.
  function droppedFiles(event) {
    var items = event.dataTransfer.items || [];
    for (var i = 0; i < items.length; ++i) {
      var entry = items[i].webkitGetAsEntry ? items[i].webkitGetAsEntry() : null;
      if (entry && entry.isDirectory) return null;
    }
    var files = Array.prototype.slice.call(event.dataTransfer.files);
    return imageAndSignature(files) ? files : null;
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
    var files = droppedFiles(event);
    if (files && !run) choose(files);
  });

  // ---- the image's devices ----

  function connected(map) {
    var ports = [];
    map.forEach(function (port) { if (port.state === "connected") ports.push(port); });
    return ports;
  }

  function names(ports) {
    return ports.map(function (port) { return port.name; });
  }

  // The devices the core finds among the connected ports, each named by the name
  // its output presents and its position as the browser lists them.
  function findDevices() {
    if (!midiAccess || !image || !core) return [];
    var outputs = connected(midiAccess.outputs);
    var inputs = connected(midiAccess.inputs);
    return core.devices(names(outputs), names(inputs), image.report.portNames).map(function (found) {
      var output = outputs[found.output];
      return {
        output: output,
        input: found.input >= 0 ? inputs[found.input] : null,
        label: found.name + " (" + labelled("output", String(found.output + 1)) + ")",
      };
    });
  }

  function setMidiMessage(text, problem) {
    midiMessage.textContent = text;
    midiMessage.classList.toggle("problem", !!problem);
  }

  function deviceOption(value, text, checked) {
    var label = document.createElement("label");
    var radio = document.createElement("input");
    radio.type = "radio";
    radio.name = "device";
    radio.value = value;
    radio.checked = checked;
    radio.addEventListener("change", function () {
      chosenDevice = value;
      refreshUpdateButton();
    });
    label.appendChild(radio);
    label.appendChild(document.createTextNode(text));
    return label;
  }

  // The devices listed to choose from when there are two or more: none is taken
  // without the owner's word.
  function showDeviceChoice() {
    var several = devices.length >= 2;
    var ids = devices.map(function (device) { return device.output.id; });
    if (chosenDevice !== ALL && ids.indexOf(chosenDevice) < 0) chosenDevice = null;
    deviceBox.hidden = !several;
    deviceList.textContent = "";
    if (!several) return;
    devices.forEach(function (device) {
      deviceList.appendChild(deviceOption(device.output.id, device.label, chosenDevice === device.output.id));
    });
    deviceList.appendChild(deviceOption(ALL, tr("All of them, one after another"), chosenDevice === ALL));
  }

  function refreshDevices() {
    if (run) return;
    devices = findDevices();
    showDeviceChoice();
    refreshMidiMessage();
    refreshUpdateButton();
  }

  function refreshMidiMessage() {
    if (!midiAccess) return;
    if (!image) return setMidiMessage(tr("MIDI ready."));
    var portNames = image.report.portNames.join(", ");
    if (devices.length >= 2) {
      setMidiMessage(tr("%1 devices connected. Choose one, or all of them.").replace("%1", String(devices.length)));
    } else if (devices.length === 1 && devices[0].input) {
      setMidiMessage(labelled("Device connected:", devices[0].label));
    } else {
      setMidiMessage(labelled("Device not connected:", portNames), true);
    }
  }

  // The devices Update goes to, in order.
  function chosenDevices() {
    if (devices.length < 2) return devices.slice(0, 1);
    if (chosenDevice === ALL) return devices.slice();
    return devices.filter(function (device) { return device.output.id === chosenDevice; });
  }

  function refreshUpdateButton() {
    // With no device found, Update still runs, to say so as the window does.
    updateButton.disabled = !(image && core && midiAccess) || (devices.length >= 2 && chosenDevices().length === 0);
  }

  // ---- MIDI access ----

  function granted(access) {
    midiAccess = access;
    allowButton.hidden = true;
    access.addEventListener("statechange", function (event) {
      if (run) run.portChanged(event.port);
      refreshDevices();
    });
    refreshDevices();
    if (!image) setMidiMessage(tr("MIDI ready."));
  }

  function refused(error) {
    allowButton.hidden = true;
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
    allowButton.hidden = true;
    requestAccess();
  });

  // ---- the update ----

  var bar = $("bar");
  var progressStatus = $("progress-status");

  function showProgress(percent) {
    $("bar-fill").style.width = percent + "%";
    $("bar-text").textContent = percent + "%";
    bar.setAttribute("aria-valuenow", String(percent));
  }

  function paragraph(parent, className, text) {
    var p = document.createElement("p");
    p.className = className;
    p.textContent = text;
    parent.appendChild(p);
  }

  // One result box for the whole run: each device with its outcome, then what
  // starts another update, so that the box's own key press starts nothing.
  function showResults(results) {
    var message = $("result-message");
    message.textContent = "";
    if (results.length === 1) {
      paragraph(message, "outcome", tr(results[0].message));
      if (results[0].device) paragraph(message, "device", labelled("Device:", results[0].device));
      if (results[0].detail) paragraph(message, "detail", tr(results[0].detail));
    } else {
      var list = document.createElement("ul");
      list.className = "outcomes";
      results.forEach(function (result) {
        var item = document.createElement("li");
        item.textContent = labelled(withColon(result.device), tr(result.message)) +
                           (result.detail ? " " + tr(result.detail) : "");
        list.appendChild(item);
      });
      message.appendChild(list);
    }
    paragraph(message, "next", tr("To update again, press Update once more."));
    if (resultDialog.open) resultDialog.close();
    resultDialog.showModal();
  }

  // Closing the result leaves the focus at the top of the page, not on Update.
  resultDialog.addEventListener("close", function () { heading.focus(); });

  // One device's update: the core's session over its two ports.
  function Transfer(bytes, device, done) {
    var self = this;
    var session = core.createSession();
    var timer = null;
    var ports = { output: null, input: null };
    var announced = -1;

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

    // Announced at each quarter, not at each packet.
    function progress(done, total) {
      var percent = total ? Math.round(done * 100 / total) : 0;
      showProgress(percent);
      var quarter = Math.floor(percent / 25);
      if (quarter !== announced) {
        announced = quarter;
        progressStatus.textContent = labelled("Updating", percent + "%");
      }
    }

    function isCurrent() { return run && run.transfer === self; }

    function apply(actions) {
      for (var i = 0; i < actions.length && isCurrent() && !self.ended; ++i) {
        var action = actions[i];
        switch (action.kind) {
          case "scan":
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
          case "proceed":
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
            finish({ message: action.message });
            break;
        }
      }
    }

    function same(a, b) { return a && b && a.id === b.id && a.type === b.type; }

    // Either of the device's ports gone: the transfer ends at once, not after the
    // time-outs, and the result says what to do.
    self.portChanged = function (port) {
      if (self.ended || port.state !== "disconnected") return;
      if (!same(port, ports.output) && !same(port, ports.input)) return;
      self.ended = true;
      session.cancel();
      finish({ message: "Update error", detail: UNPLUGGED });
    };

    self.begin = function () {
      showProgress(0);
      apply(session.start(bytes));
    };
  }

  // An update of the chosen devices, one after another.
  function Run(bytes, targets) {
    var self = this;
    var results = [];
    var next = 0;

    function startNext() {
      var device = targets[next++];
      $("overlay-title").textContent = device ? labelled("Updating", device.label) : tr("Updating");
      progressStatus.textContent = $("overlay-title").textContent;
      memory.set(device ? device.label : "");
      self.transfer = new Transfer(bytes, device || null, function (result) {
        result.device = device ? device.label : "";
        results.push(result);
        if (next < targets.length) return setTimeout(startNext, 0);
        end();
      });
      self.transfer.begin();
    }

    function end() {
      memory.clear();
      run = null;
      overlay.hidden = true;
      inner.inert = false;
      refreshDevices();
      showResults(results);
    }

    self.portChanged = function (port) {
      if (self.transfer) self.transfer.portChanged(port);
    };

    self.begin = function () {
      interruptedNotice.hidden = true;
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
  startMidi();
})();
