// SPDX-License-Identifier: GPL-3.0-or-later
// The page: picks or takes a dropped image, checks and describes it with the
// protocol core, and runs the core's update session over Web MIDI. Every
// protocol decision is the core's; this file only carries bytes and timers
// between the core and the browser. A classic script, so that the single-file
// build also runs from file://.
(function () {
  "use strict";

  var strings = window.PELLORAN_STRINGS;
  var language = /^zh\b/i.test(navigator.language || "") ? "zh" : "en";

  function tr(text) {
    return (language === "zh" && strings.zh[text]) || text;
  }

  var $ = function (id) { return document.getElementById(id); };
  var fileName = $("file-name");
  var fileInput = $("file-input");
  var browseButton = $("browse");
  var updateButton = $("update");
  var info = $("info");
  var facts = $("facts");
  var midiMessage = $("midi-message");
  var allowButton = $("allow-midi");
  var overlay = $("overlay");
  var resultDialog = $("result");

  var core = null;          // the WebAssembly core, once loaded
  var image = null;         // {bytes, report} of the valid image chosen last
  var midiAccess = null;    // granted Web MIDI access
  var transfer = null;      // the running update, if any

  document.documentElement.lang = language === "zh" ? "zh-CN" : "en";
  Array.prototype.forEach.call(document.querySelectorAll("[data-text]"), function (element) {
    element.textContent = tr(element.getAttribute("data-text"));
  });
  document.title = tr("Firmware Update") + " " + strings.version;

  // ---- choosing an image ----

  // why: the sentence a refused signature gives, shown beneath the field.
  function showInvalid(why) {
    info.textContent = typeof why === "string" ? tr(why) : "";
    fileName.textContent = tr("Invalid Firmware");
    fileName.classList.remove("placeholder");
    facts.hidden = true;
    image = null;
    refreshUpdateButton();
    refreshMidiMessage();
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
    if (transfer) return;
    var chosen = imageAndSignature(files);
    if (!chosen) return showInvalid();
    // A signature that cannot be read is told apart from none (false, not null).
    var signature = chosen.signature ? chosen.signature.arrayBuffer().then(
      function (buffer) { return new Uint8Array(buffer); }, function () { return false; }) : null;
    // A choice made while the core still loads is checked once it is there.
    Promise.all([chosen.image.arrayBuffer(), signature, coreReady]).then(function (loaded) {
      var bytes = new Uint8Array(loaded[0]);
      // One pass over the bytes: the check, the SHA-256 and the signature.
      var report = core.inspect(bytes, loaded[1]);
      if (!report.valid) return showInvalid();
      if (!report.acceptable) return showInvalid(report.signatureProblem);
      image = { bytes: bytes, report: report };
      fileName.textContent = chosen.image.name;
      fileName.classList.remove("placeholder");
      info.textContent = report.description + (report.signer ? ", " + report.signer : "");
      $("size").textContent = bytes.length.toLocaleString(language === "zh" ? "zh-CN" : "en") + " " + tr("bytes");
      $("sha256").textContent = report.sha256;
      facts.hidden = false;
      refreshUpdateButton();
      refreshMidiMessage();
    }, showInvalid);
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
    event.dataTransfer.dropEffect = transfer ? "none" : "copy";
    document.body.classList.add("dragging");
  });
  document.addEventListener("dragleave", function (event) {
    if (!event.relatedTarget) document.body.classList.remove("dragging");
  });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    document.body.classList.remove("dragging");
    var files = droppedFiles(event);
    if (files && !transfer) choose(files);
  });

  function refreshUpdateButton() {
    updateButton.disabled = !(image && core && midiAccess);
  }

  // ---- MIDI access ----

  function setMidiMessage(text, problem) {
    midiMessage.textContent = text;
    midiMessage.classList.toggle("problem", !!problem);
  }

  function findPorts(portNames) {
    // The core names the ports; the last name that matches wins, for the
    // output and the input each on its own.
    var found = { output: null, input: null };
    portNames.forEach(function (name) {
      midiAccess.outputs.forEach(function (port) {
        if (port.name === name && port.state === "connected") found.output = port;
      });
      midiAccess.inputs.forEach(function (port) {
        if (port.name === name && port.state === "connected") found.input = port;
      });
    });
    return found;
  }

  function refreshMidiMessage() {
    if (!midiAccess) return;
    if (!image) return setMidiMessage(tr("MIDI ready."));
    var ports = findPorts(image.report.portNames);
    var names = image.report.portNames.join(", ");
    if (ports.output && ports.input) setMidiMessage(tr("Device connected:") + " " + names);
    else setMidiMessage(tr("Device not connected:") + " " + names, true);
  }

  function granted(access) {
    midiAccess = access;
    allowButton.hidden = true;
    access.onstatechange = refreshMidiMessage;
    refreshMidiMessage();
    refreshUpdateButton();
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

  function showProgress(fraction) {
    var percent = Math.round(fraction * 100);
    $("bar-fill").style.width = percent + "%";
    $("bar-text").textContent = percent + "%";
    overlay.querySelector(".bar").setAttribute("aria-valuenow", String(percent));
  }

  function showResult(message) {
    overlay.hidden = true;
    $("result-message").textContent = tr(message);
    if (resultDialog.open) resultDialog.close();
    resultDialog.showModal();
  }

  function Transfer(bytes, portNames) {
    var self = this;
    var session = core.createSession();
    var timer = null;
    var ports = { output: null, input: null };

    function stopTimer() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    }

    // The period repeats until the session stops or re-arms it, as the window's timer does.
    function armTimer(ms) {
      stopTimer();
      timer = setTimeout(function expired() {
        timer = setTimeout(expired, ms);
        if (transfer === self) apply(session.timerExpired());
      }, ms);
    }

    function listen(found) {
      if (ports.input && ports.input !== found.input) ports.input.onmidimessage = null;
      ports = found;
      if (ports.input) {
        ports.input.onmidimessage = function (event) {
          if (transfer === self) apply(session.deviceMessage(event.data));
        };
      }
    }

    function finish(message) {
      stopTimer();
      listen({ output: null, input: null });
      session.dispose();
      transfer = null;
      showResult(message);
      refreshUpdateButton();
    }

    function apply(actions) {
      for (var i = 0; i < actions.length && transfer === self; ++i) {
        var action = actions[i];
        switch (action.kind) {
          case "scan":
            listen(findPorts(portNames));
            apply(session.portsScanned(!!ports.output, !!ports.input));
            break;
          case "send":
            // A port unplugged since the scan throws; the session's time-out decides.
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
            showProgress(action.total ? action.done / action.total : 0);
            break;
          case "result":
            finish(action.message);
            break;
        }
      }
    }

    self.begin = function () {
      showProgress(0);
      overlay.hidden = false;
      apply(session.start(bytes));
    };
  }

  updateButton.addEventListener("click", function () {
    if (!image || !midiAccess || transfer) return;
    transfer = new Transfer(image.bytes, image.report.portNames);
    transfer.begin();
  });

  window.addEventListener("beforeunload", function (event) {
    if (!transfer) return;
    event.preventDefault();
    event.returnValue = "";
  });

  // ---- start ----

  var coreReady = window.createPelloranCore().then(function (loaded) {
    core = loaded;
    refreshUpdateButton();
  });
  startMidi();
})();
