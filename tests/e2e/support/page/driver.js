// The test's hand in the stand-in page of a program that runs as a child
// process: every message the program sends the page goes to the test's
// loopback server, and the page runs the scripts the test hands it there.
// Loaded before app.js, so that no message passes unseen. The test writes
// its server's port in place of the marker when it packs the page.
(function () {
  "use strict";
  const base = "http://127.0.0.1:@DRIVER_PORT@/";
  const doc = new URLSearchParams(window.location.search).get("docId") || "";
  // One load of the page: a reload is another.
  const load = doc + "-" + Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
  let seq = 0;

  function report(fields) {
    const body = JSON.stringify(Object.assign({ doc: doc, load: load, seq: seq++ }, fields));
    // A plain-text body keeps the request simple: no preflight.
    return fetch(base + "event", { method: "POST", body: body }).catch(() => {});
  }

  let inner = null;
  function receiver(name, data, source) {
    if (inner) inner(name, data, source);
    const text = window.standIn ? window.standIn.decode(data) : data;
    report({ kind: "message", name: name, data: text === undefined || text === null ? "" : String(text) });
  }
  Object.defineProperty(window, "nativeCommsReceiver", {
    configurable: true,
    get: () => receiver,
    set: (f) => { inner = f; },
  });

  async function serve() {
    for (;;) {
      let command = null;
      try {
        const response = await fetch(base + "next?load=" + encodeURIComponent(load));
        if (response.status === 200) command = await response.json();
      } catch (e) {
        // The test has ended.
        return;
      }
      if (!command) continue;
      const outcome = { kind: "result", id: command.id };
      try {
        const value = await (0, eval)(command.script);
        outcome.value = JSON.stringify(value === undefined ? null : value);
      } catch (e) {
        outcome.error = String(e && e.stack ? e.stack : e);
      }
      report(outcome);
    }
  }

  report({ kind: "hello", host: window.location.host });
  serve();
})();
