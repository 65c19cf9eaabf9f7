// The stand-in page's side of the native bridge: it announces itself, shows
// every message the program sends, and offers one button per message it can
// send. window.standIn is what tests drive.
(function () {
  "use strict";

  const MESSAGES = [
    "INITIALIZED",
    "CONSOLE_LOG",
    "WELCOME_RECENT_FILE_OPENED",
    "WELCOME_OPEN_EXISTING_FILE",
    "WELCOME_OPEN_EXAMPLE_FILE",
    "FILE_CREATED",
    "PUSH_DATA_TO_NATIVE",
    "MAJOR_DATA_ERROR_TO_NATIVE",
    "PUSH_SYNC_CONFIG_TO_NATIVE",
    "SAVE_CUSTOM_TEMPLATE_DATA",
    "REQUEST_CUSTOM_TEMPLATE_INDEX",
    "REQUEST_CUSTOM_TEMPLATE",
    "UPDATE_EXTERNAL_SYNC",
    "UPDATE_NATIVE_MENUS",
    "UPDATE_FONT_PERCENTAGE",
    "UPDATE_INSPECTOR_BEHAVIOR",
    "APP_STATE_CHANGED",
    "PREFERENCES_CHANGED",
    "PUSH_TYPES_TO_NATIVE",
    "PUSH_MINDMAPS_TO_NATIVE",
    "PRINT_DATA",
    "REQUEST_PRINT_IMAGES",
    "SETTINGS_OPENED",
    "SETTINGS_CLOSED",
    "PREFERENCES_OPENED",
    "PREFERENCES_CLOSED",
    "BACKUP_MODAL_OPENED",
    "BACKUP_MODAL_CLOSED",
    "FILE_CONFLICT_MODAL_OPENED",
    "FILE_CONFLICT_MODAL_CLOSED",
    "ABOUT_OPENED",
    "ABOUT_CLOSED",
    "FILE_VERSION_OPENED",
    "FILE_VERSION_CLOSED",
    "SAMPLE_OPENED",
    "SAMPLE_CLOSED",
    "UPDATE_OPENED",
    "UPDATE_CLOSED",
    "EDIT_MODE_ENTERED",
    "EDIT_MODE_EXITED",
    "BROWSE_SYNC_FOLDER",
    "REQUEST_ULYSSES_TREE",
    "SYNC_RELOAD_REQUIRED",
    "BROWSE_TO_ADD_IMAGE",
    "BROWSE_TO_ADD_IMAGE_FROM_PHOTOS",
    "BROWSE_TO_ADD_ATTACHMENT",
    "BROWSE_TO_ADD_LINK",
    "BROWSE_TO_ADD_IMAGE_LINK",
    "OPEN_EXTERNAL_LINK",
    "OPEN_ATTACHMENT",
    "CONVERT_PATHS_TO_RELATIVE",
    "CONVERT_PATHS_TO_ABSOLUTE",
    "EDIT_COPY",
    "EDIT_PASTE",
    "EDIT_CUT",
    "FILE_CLOSE",
    "UPGRADE_WIZARD_CANCELLED",
    "FILE_CLOSE_AND_DELETE",
    "FILE_CLOSE_AND_DELETE_IF_EMPTY",
    "EXPORT_DATA_CSV",
    "EXPORT_DATA_IMAGE",
    "EXPORT_DATA_TSF",
    "SHOW_ALERT_DIALOG",
    "SHOW_OK_CANCEL_DIALOG",
    "SHOW_YES_NO_DIALOG",
    "SHOW_YES_NO_CANCEL_DIALOG",
    "FOCUS_CHANGED",
    "CHECK_FOR_UPDATE",
    "DOWNLOAD_UPDATE",
    "INSTALL_UPDATE_NOW",
    "RELEASE_NOTES_READ",
    "REQUEST_BACKUP_DATA",
    "RESTORE_BACKUP",
    "DELETE_ALL_BUT_LATEST_BACKUP_FOR_FILE",
    "DELETE_ALL_BACKUPS_FOR_FILE",
    "IMPORT_CUSTOM_TEMPLATE",
    "EXPORT_CUSTOM_TEMPLATE",
    "DELETE_CUSTOM_TEMPLATE",
    "RETRIEVE_WEBSITE_UPDATES",
    "USER_INITIATED_CHECK_FOR_LICENSED_UPDATE",
    "QUIT_APPLICATION",
    "TRACK_EVENT",
    "TRACK_EVENT_GA4",
    "TRACK_EVENTS_GA4",
    "MARK_TUTORIAL_STEPS_COMPLETE",
    "SILENCE_TUTORIAL",
    "ABOUT_COPY_TO_CLIPBOARD",
    "SAMPLE_LOADED",
    "RESOLVE_CONFLICT_CHOOSING_VERSIONS",
    "CANCEL_CONFLICT_RESOLUTION",
  ];

  const received = [];
  const watched = new Set();
  let serverUrl = null;
  // The veradure the program sent last, as the page holds it.
  let veradure = null;
  let edits = 0;
  const DATA_MESSAGES = [
    "nativeComms:DATA_FROM_NATIVE",
    "nativeComms:DATA_UPDATE_FROM_NATIVE",
    "nativeComms:SAMPLE_DATA_FROM_NATIVE",
    "nativeComms:STANDARD_DATA_FROM_NATIVE",
    "nativeComms:V2_DATA_FROM_NATIVE",
  ];

  function params() {
    return new URLSearchParams(window.location.search);
  }

  // Texts the program sends are often Base64 of UTF-8 text.
  function decoded(data) {
    if (typeof data !== "string" || data === "" || !/^[A-Za-z0-9+/]+={0,2}$/.test(data) || data.length % 4 !== 0) {
      return data;
    }
    try {
      const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch (e) {
      return data;
    }
  }

  function post(name, fields) {
    const message = Object.assign({}, fields || {}, { msg: "nativeBroadcast:" + name });
    window.webkit.messageHandlers.nativeCommsBroadcast.postMessage(message);
  }

  function log(text) {
    post("CONSOLE_LOG", { log: text });
  }

  function show(name, data) {
    const item = document.createElement("li");
    const text = decoded(data);
    item.textContent = name + (text ? " " + text : "");
    document.getElementById("received").appendChild(item);
  }

  window.nativeCommsReceiver = function (name, data, source) {
    received.push({ name: name, data: data, source: source });
    show(name, data);
    if (watched.has(name)) log("got " + name + " " + decoded(data));
    if (name === "nativeComms:SET_FONT_SERVER_URL") serverUrl = decoded(data);
    // What the program sent is shown in its log too: the data it gives the
    // page, and the answers to the page's questions.
    if (DATA_MESSAGES.includes(name)) {
      veradure = decoded(data);
      log("data " + name + " " + veradure);
    }
    if (/_PROMPT_RESPONSE$/.test(name)) log("answer " + name + " " + (data || ""));
  };

  // The held veradure with one more edit, pushed as the editor pushes.
  function pushEdit(value) {
    let object = {};
    try {
      object = JSON.parse(veradure || "{}");
    } catch (e) {
      object = {};
    }
    edits += 1;
    object.standInEdit = value === undefined ? edits : value;
    const json = JSON.stringify(object);
    veradure = json;
    post("PUSH_DATA_TO_NATIVE", { json: json, undoCount: edits, redoCount: 0, actionType: "edit", types: [], mindmaps: [] });
    log("pushed " + json);
  }

  window.standIn = {
    messages: MESSAGES,
    received: received,
    send: post,
    log: log,
    // A text the program sent, as the page reads it.
    decode: decoded,
    // Fetches url and logs "probe <label> <status> <length>", or "probe <label> failed".
    probe: function (label, url) {
      fetch(url)
        .then((response) => response.arrayBuffer().then((body) => log("probe " + label + " " + response.status + " " + body.byteLength)))
        .catch(() => log("probe " + label + " failed"));
    },
    // Shows url as an image and logs "image <label> loaded <width>x<height>", or "image <label> failed".
    probeImage: function (label, url) {
      const image = new Image();
      image.onload = () => log("image " + label + " loaded " + image.naturalWidth + "x" + image.naturalHeight);
      image.onerror = () => log("image " + label + " failed");
      image.src = url;
    },
    // Follows a link as a click would.
    followLink: function (url) {
      const link = document.createElement("a");
      link.href = url;
      document.body.appendChild(link);
      link.click();
      link.remove();
    },
    navigate: function (url) {
      window.location.href = url;
    },
    // Posts a message through the local data server instead of the bridge.
    postViaServer: function (name, fields) {
      if (!serverUrl) return Promise.reject(new Error("no server address yet"));
      const body = JSON.stringify(Object.assign({}, fields || {}, { msg: "nativeBroadcast:" + name }));
      return fetch(serverUrl + "message/" + params().get("docId"), {
        method: "POST", headers: { "Content-Type": "application/json" }, body: body,
      });
    },
    // Logs "got <name> <data, decoded>" for each message of that name: those
    // received already and those still to come.
    watch: function (name) {
      watched.add(name);
      received.filter((m) => m.name === name).forEach((m) => log("got " + name + " " + decoded(m.data)));
    },
    // The data of the last message of that name, decoded; null before one came.
    last: function (name) {
      const found = received.filter((m) => m.name === name);
      return found.length ? decoded(found[found.length - 1].data) : null;
    },
    pushEdit: pushEdit,
    // Asks the program a question: kind is ALERT, OK_CANCEL, YES_NO or
    // YES_NO_CANCEL; the answer is logged as "answer <message> <data>".
    ask: function (kind, title, message) {
      post("SHOW_" + kind + "_DIALOG", { title: title, message: message });
    },
    // Logs "received <count> <names...>" of what the program has sent so far.
    report: function () {
      log("received " + received.length + " " + received.map((m) => m.name).join(" "));
    },
  };

  function buttons() {
    const box = document.getElementById("buttons");
    const edit = document.createElement("button");
    edit.textContent = "Push an edit";
    edit.addEventListener("click", () => pushEdit());
    box.appendChild(edit);
    for (const name of MESSAGES) {
      const button = document.createElement("button");
      button.textContent = name;
      button.dataset.msg = name;
      button.addEventListener("click", () => {
        let fields = {};
        try {
          fields = JSON.parse(document.getElementById("fields").value || "{}");
        } catch (e) {
          log("the fields are not a JSON object");
          return;
        }
        post(name, fields);
      });
      box.appendChild(button);
    }
  }

  document.getElementById("page").textContent = window.location.host + " " + (params().get("docId") ? "(document)" : "");
  document.getElementById("agent").textContent = navigator.userAgent;
  buttons();
  post("INITIALIZED");
})();
