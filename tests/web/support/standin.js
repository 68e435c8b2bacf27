// In-page stand-in for what the plug-in's editor injects into its web view. It is one function
// expression; index.mjs calls it as an init script with the configuration, before any script of
// the page runs. It sets up window.__JUCE__ the way the editor's user scripts do (message sink,
// initialisation data, then the framework's own low-level script), so the real juce.js runs over
// it unchanged. Everything the page sends is logged in order in window.__standin.log; natives are
// answered and relay values echoed in a later task, as they are through the real bridge.
(function (cfg)
{
    "use strict";
    const NO_ANSWER = "__no_answer__";
    const P = cfg.params;
    const toNormalised = new Function ("return " + cfg.fn.toNormalised)();
    // fromNormalised snaps its result, so it is made where snap is in scope.
    const fromNormalised = new Function ("const snap = " + cfg.fn.snap + "; return " + cfg.fn.fromNormalised)();
    const snap = new Function ("return " + cfg.fn.snap)();
    const clone = (v) => v === undefined ? null : JSON.parse (JSON.stringify (v));

    // Answers arrive in a task of their own (the editor answers through evaluateJavascript), but
    // not through timers, so a test's fake clock does not hold them back.
    const channel = new MessageChannel();
    const queue = [];
    channel.port1.onmessage = () => { const job = queue.shift(); if (job) job(); };
    const later = (job) => { queue.push (job); channel.port2.postMessage (0); };

    // The editor's bridge carries every text as UTF-8 both ways: the page's messages leave the web
    // view's message handler as UTF-8, and the editor's JSON comes back as UTF-8 text. The
    // stand-in's texts make the same trip, so a text the page broke (half a surrogate pair) arrives
    // as the editor would get it, with U+FFFD in its place.
    const utf8Out = new TextEncoder(), utf8In = new TextDecoder();
    const overTheBridge = (text) => utf8In.decode (utf8Out.encode (text));

    const S = {
        log: [],
        seq: 0,
        settings: clone (cfg.fx.settings) || {},
        buildInfo: clone (cfg.fx.buildInfo),
        presets: clone (cfg.fx.presets) || [],
        currentUuid: cfg.fx.current ? cfg.fx.current.uuid : "",
        modified: cfg.fx.current ? !! cfg.fx.current.modified : false,
        filter: clone (cfg.fx.filter) || { fav: false, cat: "", source: "", tags: [] },
        undoDepth: cfg.fx.undo && cfg.fx.undo.canUndo ? 1 : 0,
        redoDepth: cfg.fx.undo && cfg.fx.undo.canRedo ? 1 : 0,
        changedSinceMark: false,
        mseg: clone (cfg.fx.mseg) || [],
        answers: clone (cfg.fx.answers) || {},
        handlers: {},
        revealOk: cfg.fx.revealOk !== false,
        values: {},
        gestures: {},
        editorSize: null,
        keyboardOwner: null,
        visible: true,
    };

    for (const id of Object.keys (P))
    {
        const p = P[id];
        const v = Object.prototype.hasOwnProperty.call (cfg.fx.params || {}, id) ? cfg.fx.params[id] : p.def;
        S.values[id] = p.kind === "slider" ? snap (p, v) : p.kind === "combo" ? Math.round (v) : !! v;
    }

    const record = (entry) => { entry.seq = ++S.seq; entry.t = performance.now(); S.log.push (entry); return entry; };

    const deliver = (eventId, payload) =>
    {
        // The editor sends only while its browser is visible, and never queues.
        if (! S.visible)
            return;
        window.__JUCE__.backend.emitByBackend (eventId, overTheBridge (JSON.stringify (payload === undefined ? null : payload)));
    };

    // ---- parameters, as the relays and their attachments carry them ---------------------------
    const relayId = (p) => (p.kind === "slider" ? "__juce__slider" : p.kind === "combo" ? "__juce__comboBox" : "__juce__toggle") + p.id;
    const relayValue = (p) => p.kind === "combo" ? (p.choices.length > 1 ? S.values[p.id] / (p.choices.length - 1) : 0)
                                                 : S.values[p.id];

    const sendProperties = (p) =>
    {
        let props;
        if (p.kind === "slider")
            props = { eventType: "propertiesChanged", start: p.start, end: p.end, skew: p.skew, name: p.name,
                      label: p.label, numSteps: p.interval > 0 ? Math.floor ((p.end - p.start) / p.interval) + 1 : 0x7fffffff,
                      interval: p.interval, parameterIndex: p.index };
        else if (p.kind === "combo")
            props = { eventType: "propertiesChanged", name: p.name, parameterIndex: p.index, choices: p.choices.slice() };
        else
            props = { eventType: "propertiesChanged", name: p.name, parameterIndex: p.index };
        deliver (relayId (p), props);
    };
    const sendValue = (p) => deliver (relayId (p), { eventType: "valueChanged", value: relayValue (p) });

    const relayByIdentifier = {};
    for (const id of Object.keys (P))
        relayByIdentifier[relayId (P[id])] = P[id];

    function handleRelay (p, payload)
    {
        const entry = record ({ kind: "relay", id: p.id, control: p.kind, eventType: payload && payload.eventType,
                                value: payload ? payload.value : undefined });
        if (! payload)
            return;
        if (payload.eventType === "requestInitialUpdate")
        {
            later (() => { sendProperties (p); sendValue (p); });
        }
        else if (payload.eventType === "sliderDragStarted")
        {
            S.gestures[p.id] = (S.gestures[p.id] || 0) + 1;
        }
        else if (payload.eventType === "sliderDragEnded")
        {
            S.gestures[p.id] = (S.gestures[p.id] || 0) - 1;
        }
        else if (payload.eventType === "valueChanged")
        {
            entry.inGesture = (S.gestures[p.id] || 0) > 0;
            let next;
            if (p.kind === "slider")
                next = typeof payload.value === "number" ? snap (p, payload.value) : S.values[p.id];
            else if (p.kind === "combo")
                next = typeof payload.value === "number"
                    ? Math.max (0, Math.min (p.choices.length - 1, Math.round (payload.value * (p.choices.length - 1))))
                    : S.values[p.id];
            else
                next = typeof payload.value === "boolean" ? payload.value : S.values[p.id];

            if (next !== S.values[p.id])
            {
                S.values[p.id] = next;
                S.changedSinceMark = true;
                S.modified = true;
                // The attachment hears its own parameter change and sends the stored value back.
                later (() => sendValue (p));
            }
        }
    }

    // ---- presets, as the preset manager orders and filters them ------------------------------
    const lc = (s) => String (s).toLowerCase();
    // A name made legal for a file name: the manager drops these characters and keeps at most 128
    // characters (code points, not UTF-16 units), then trims.
    const legalName = (s) => [...String (s).replace (/["#@,;:<>*^|?\\/]/g, "")].slice (0, 128).join ("").trim();
    const passes = (e, f) => (! f.fav || e.favorite) && (! f.cat || e.category === f.cat)
        && (! f.source || e.source === f.source) && (f.tags || []).every ((t) => (e.tags || []).includes (t));
    const listOrder = () =>
    {
        const src = (e) => e.source === "factory" ? 0 : 1;
        const byCode = (a, b) => a < b ? -1 : a > b ? 1 : 0;
        return S.presets.map ((e, i) => [e, i]).sort ((A, B) =>
        {
            const a = A[0], b = B[0];
            return (src (a) - src (b)) || byCode (a.category, b.category) || byCode (lc (a.name), lc (b.name)) || (A[1] - B[1]);
        }).map ((x) => x[0]);
    };
    const cycleOrder = (list) =>
    {
        const src = (e) => e.source === "factory" ? 0 : 1;
        const byCode = (a, b) => a < b ? -1 : a > b ? 1 : 0;
        return list.map ((e, i) => [e, i]).sort ((A, B) =>
        {
            const a = A[0], b = B[0];
            return (src (a) - src (b)) || ((b.favorite ? 1 : 0) - (a.favorite ? 1 : 0))
                || byCode (lc (a.name), lc (b.name)) || byCode (a.name, b.name) || (A[1] - B[1]);
        }).map ((x) => x[0]);
    };
    function presetState ()
    {
        const list = listOrder();
        S.presets = list;
        const order = cycleOrder (list);
        const cycle = order.filter ((e) => passes (e, S.filter)).map ((e) => e.uuid);
        const index = list.findIndex ((e) => e.uuid === S.currentUuid);
        const cur = index >= 0 ? list[index] : null;
        return {
            current: { uuid: S.currentUuid, name: cur ? cur.name : "", category: cur ? cur.category : "",
                       modified: S.modified, index, cycleIndex: index >= 0 ? cycle.indexOf (S.currentUuid) : -1 },
            filter: { fav: !! S.filter.fav, cat: S.filter.cat || "", source: S.filter.source || "", tags: (S.filter.tags || []).slice() },
            cycle,
            presets: clone (list),
        };
    }
    const notifyPresets = () => later (() => deliver ("presetState", presetState()));

    function loadPreset (uuid)
    {
        if (! S.presets.some ((e) => e.uuid === uuid))
            return false;
        S.currentUuid = uuid;
        S.modified = false;
        notifyPresets();
        return true;
    }

    // ---- undo history ------------------------------------------------------------------------
    const undoState = () => ({ canUndo: S.undoDepth > 1 || (S.undoDepth === 1 && S.changedSinceMark), canRedo: S.redoDepth > 0 });

    // ---- native functions --------------------------------------------------------------------
    const natives = {
        setEditorSize: (a) => { if (a.length >= 2) S.editorSize = { w: Math.max (320, Math.min (2400, a[0] | 0)), h: Math.max (320, Math.min (2400, a[1] | 0)) }; return null; },
        getBuildInfo: () => clone (S.buildInfo),
        getUiSettings: () => clone (S.settings),
        setUiSetting: (a) => { if (a.length >= 2) S.settings[String (a[0])] = clone (a[1]); return null; },
        getPresetList: () => presetState(),
        refreshPresets: () => presetState(),
        loadPreset: (a) => a.length >= 1 ? loadPreset (String (a[0])) : false,
        loadAdjacent: (a) =>
        {
            const step = a.length >= 1 ? (a[0] | 0) : 0;
            if (step === 0)
                return true;
            const st = presetState();
            const list = st.cycle.length ? st.cycle : cycleOrder (S.presets).map ((e) => e.uuid);
            if (! list.length)
                return true;
            let pos = list.indexOf (S.currentUuid);
            if (pos < 0)
                pos = step > 0 ? -1 : 0;
            const n = list.length;
            loadPreset (list[(n + (step + pos) % n) % n]);
            return true;
        },
        savePreset: (a) =>
        {
            if (a.length < 2)
                return { ok: false };
            const name = legalName (a[0]);
            if (! name)
                return { ok: false, error: "Invalid name" };
            const tags = a.length >= 3 ? String (a[2]).split (",").map ((t) => t.trim()).filter (Boolean) : [];
            let e = S.presets.find ((x) => x.source === "user" && x.name === name);
            if (! e)
            {
                e = { uuid: "user-" + (1000 + S.presets.length) + "-" + Math.random().toString (16).slice (2, 8), source: "user", favorite: false, readonly: false };
                S.presets.push (e);
            }
            Object.assign (e, { name, category: String (a[1]).trim(), tags, description: a.length >= 4 ? String (a[3]).trim() : "",
                                author: a.length >= 5 ? String (a[4]).trim() : "" });
            S.currentUuid = e.uuid;
            S.modified = false;
            notifyPresets();
            return { ok: true };
        },
        deletePreset: (a) =>
        {
            const i = a.length >= 1 ? S.presets.findIndex ((e) => e.uuid === String (a[0])) : -1;
            if (i < 0 || S.presets[i].source !== "user")
                return false;
            if (S.currentUuid === S.presets[i].uuid)
                S.currentUuid = "";
            S.presets.splice (i, 1);
            notifyPresets();
            return true;
        },
        renamePreset: (a) =>
        {
            if (a.length < 2)
                return false;
            const e = S.presets.find ((x) => x.uuid === String (a[0]));
            const name = legalName (a[1]);
            if (! e || e.source !== "user" || ! name || S.presets.some ((x) => x !== e && x.source === "user" && lc (x.name) === lc (name)))
                return false;
            e.name = name;
            notifyPresets();
            return true;
        },
        setFavorite: (a) =>
        {
            if (a.length >= 2)
            {
                const e = S.presets.find ((x) => x.uuid === String (a[0]));
                if (e)
                {
                    e.favorite = !! a[1];
                    notifyPresets();
                }
            }
            return true;
        },
        revealPresetFolder: () => S.revealOk,
        setPresetFilter: (a) =>
        {
            if (a.length < 1)
                return null;
            const f = a[0] && typeof a[0] === "object" && ! Array.isArray (a[0]) ? a[0] : {};
            S.filter = { fav: !! f.fav, cat: f.cat == null ? "" : String (f.cat), source: f.source == null ? "" : String (f.source),
                         tags: Array.isArray (f.tags) ? f.tags.map (String).filter ((t) => t !== "") : [] };
            return presetState();
        },
        setKeyboardOwner: (a) => { S.keyboardOwner = a.length >= 1 ? !! a[0] : false; return null; },
        undoMark: () =>
        {
            if (S.undoDepth === 0 || S.changedSinceMark)
                S.undoDepth += 1;
            S.changedSinceMark = false;
            S.redoDepth = 0;
            later (() => deliver ("undoState", undoState()));
            return null;
        },
        undo: () =>
        {
            const st = undoState();
            if (st.canUndo)
            {
                S.undoDepth -= S.changedSinceMark ? 0 : 1;
                S.changedSinceMark = false;
                S.redoDepth += 1;
            }
            return undoState();
        },
        redo: () =>
        {
            if (S.redoDepth > 0)
            {
                S.redoDepth -= 1;
                S.undoDepth += 1;
            }
            return undoState();
        },
        getUndoState: () => undoState(),
    };

    function handleInvoke (payload)
    {
        const name = payload && payload.name;
        const params = payload && Array.isArray (payload.params) ? payload.params : [];
        record ({ kind: "native", name, params: clone (params) });
        let result;
        if (Object.prototype.hasOwnProperty.call (S.handlers, name))
            result = S.handlers[name] (params, api);
        else if (Object.prototype.hasOwnProperty.call (S.answers, name))
            result = clone (S.answers[name]);
        else if (Object.prototype.hasOwnProperty.call (natives, name))
            result = natives[name] (params);
        else
            return;     // an unknown name is never answered
        if (result === NO_ANSWER)
            return;
        later (() => deliver ("__juce__complete", { promiseId: payload.resultId, result: result === undefined ? null : result }));
    }

    function handleMessage (text)
    {
        let msg;
        try { msg = JSON.parse (overTheBridge (String (text))); } catch (e) { record ({ kind: "bad", text: String (text) }); return; }
        const eventId = msg && msg.eventId;
        const payload = msg ? msg.payload : undefined;
        if (eventId === "__juce__invoke")
            return handleInvoke (payload);
        if (Object.prototype.hasOwnProperty.call (relayByIdentifier, eventId))
            return handleRelay (relayByIdentifier[eventId], payload);
        record ({ kind: "event", eventId, payload: clone (payload) });
        if (eventId === "msegPull")
            later (() => S.mseg.forEach ((knots, index) => deliver ("msegState", { index, knots })));
    }

    const api = {
        NO_ANSWER,
        state: S,
        pending: () => queue.length,
        presetState,
        undoState,
        emit: (eventId, payload) => deliver (eventId, payload),
        // Host-side parameter change: the stored value goes to the page as the attachment sends it.
        setParam: (id, v) =>
        {
            const p = P[id];
            S.values[id] = p.kind === "slider" ? snap (p, v) : p.kind === "combo" ? Math.max (0, Math.min (p.choices.length - 1, Math.round (v))) : !! v;
            sendValue (p);
        },
        // A raw relay value, unsnapped (for display tests of values between the steps).
        sendRelayValue: (id, v) => deliver (relayId (P[id]), { eventType: "valueChanged", value: v }),
        sendProperties: (id) => sendProperties (P[id]),
        normalised: (id) => { const p = P[id]; return p.kind === "slider" ? toNormalised (p, S.values[id]) : relayValue (p); },
        fromNormalised: (id, n) => fromNormalised (P[id], n),
    };
    Object.defineProperty (window, "__standin", { value: api, enumerable: false });

    // What the editor's user scripts do, in their order: the message sink, the framework's
    // low-level integration script (it builds window.__JUCE__.backend), the initialisation data.
    window.__JUCE__ = { postMessage: (text) => handleMessage (text) };
    new Function (cfg.lowLevelScript)();
    window.__JUCE__.initialisationData = {
        __juce__platform: ["linux"],
        __juce__functions: cfg.natives.slice(),
        __juce__registeredGlobalEventIds: cfg.pageEvents.slice(),
        __juce__sliders: cfg.sliders.slice(),
        __juce__toggles: cfg.toggles.slice(),
        __juce__comboBoxes: cfg.combos.slice(),
    };
})
