// The web app's side of the plugin's protocol, for trying the plugin without
// the web app: the probe, replay commands with a scene list, and a playlist
// that answers the plugin's "next" and "previous".
"use strict";

const TAG = "zevra_player";
const params = new URLSearchParams(location.search);
const SERVER = params.get("server") || "ws://localhost:20425";

const state = {
  socket: null,
  playlist: [
    {
      id: "sample-1",
      scenes: [
        { frame: 300, player: "Zen", time: "0:10", name: "Zen's flip reset" },
        { frame: 600, player: "Vatira", time: "0:20", name: "100% save" },
        { frame: 900, player: "Zen", time: "0:30", name: "Double tap" },
      ],
    },
    {
      id: "sample-2",
      scenes: [
        { frame: 450, player: "Seikoo", time: "0:15", name: "Ceiling shot" },
        { frame: 750, player: "Rise", time: "0:25", name: "Demo" },
      ],
    },
  ],
  current: 0, // the replay last sent, and the one being edited
};

const $ = (id) => document.getElementById(id);

function log(kind, text) {
  const item = document.createElement("li");
  item.className = kind;
  const arrow = kind === "in" ? "plugin → " : kind === "out" ? "page → " : "";
  item.textContent = arrow + text;
  $("log").appendChild(item);
  item.scrollIntoView({ block: "nearest" });
}

function send(text) {
  if (!state.socket || state.socket.readyState !== WebSocket.OPEN) {
    log("note", "not connected: " + text + " not sent");
    return false;
  }
  state.socket.send(text);
  log("out", text);
  return true;
}

// One command line: the tag, the id and the scene list as one JSON token.
// JSON.stringify puts no space outside string values.
function replayCommand(replay) {
  const scenes = replay.scenes.map((s) => ({
    frame: Number(s.frame),
    player: s.player,
    time: s.time,
    name: s.name,
  }));
  return `${TAG} ${replay.id} ${JSON.stringify(scenes)}`;
}

function sendReplay(index) {
  state.current = index;
  render();
  return send(replayCommand(state.playlist[index]));
}

function onMessage(text) {
  log("in", text);
  if (text === "true") {
    $("probe").textContent = "available";
  } else if (text === "next" || text === "previous") {
    const n = state.playlist.length;
    if (n === 0) return;
    const step = text === "next" ? 1 : n - 1;
    sendReplay((state.current + step) % n);
  }
}

function connect() {
  if (state.socket) state.socket.close();
  $("connection").textContent = "connecting…";
  $("probe").textContent = "unknown";
  const socket = new WebSocket(SERVER);
  state.socket = socket;
  socket.onopen = () => {
    $("connection").textContent = "connected";
    send(`${TAG} available`);
  };
  socket.onmessage = (event) => onMessage(String(event.data));
  socket.onclose = (event) => {
    if (state.socket !== socket) return;
    $("connection").textContent = `closed (${event.code})`;
    $("probe").textContent = "unknown";
  };
  socket.onerror = () => log("note", "connection error");
}

function input(value, onChange, type = "text") {
  const field = document.createElement("input");
  field.type = type;
  field.value = value;
  field.addEventListener("input", () => onChange(field.value));
  return field;
}

function button(label, onClick) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  b.addEventListener("click", onClick);
  return b;
}

function cell(row, content) {
  const td = row.insertCell();
  if (content instanceof Node) td.appendChild(content);
  else td.textContent = content;
}

function render() {
  renderPlaylist();
  renderEditor();
}

function renderPlaylist() {
  const list = $("playlist").tBodies[0];
  list.replaceChildren();
  state.playlist.forEach((replay, i) => {
    const row = list.insertRow();
    if (i === state.current) row.className = "current";
    cell(row, i === state.current ? "▶" : "");
    cell(row, replay.id);
    cell(row, String(replay.scenes.length));
    cell(row, button("Edit", () => { state.current = i; render(); }));
  });
}

function renderEditor() {
  const replay = state.playlist[state.current];
  $("editing-index").textContent = replay ? `(${state.current + 1} of ${state.playlist.length})` : "";
  $("replay-id").value = replay ? replay.id : "";
  const body = $("scenes").tBodies[0];
  body.replaceChildren();
  if (!replay) return;
  replay.scenes.forEach((scene, i) => {
    const row = body.insertRow();
    cell(row, String(i + 1).padStart(4, "0"));
    cell(row, input(scene.frame, (v) => (scene.frame = v), "number"));
    for (const key of ["player", "time", "name"]) {
      cell(row, input(scene[key], (v) => (scene[key] = v)));
    }
    cell(row, button("Remove", () => { replay.scenes.splice(i, 1); render(); }));
  });
}

$("address").textContent = SERVER;
$("reconnect").addEventListener("click", connect);
$("send-probe").addEventListener("click", () => send(`${TAG} available`));
$("replay-id").addEventListener("input", () => {
  const replay = state.playlist[state.current];
  if (replay) replay.id = $("replay-id").value.trim();
  renderPlaylist();
});
$("add-scene").addEventListener("click", () => {
  state.playlist[state.current].scenes.push({ frame: 0, player: "", time: "", name: "" });
  render();
});
$("add-replay").addEventListener("click", () => {
  state.playlist.push({ id: "replay-" + (state.playlist.length + 1), scenes: [] });
  state.current = state.playlist.length - 1;
  render();
});
$("send-replay").addEventListener("click", () => sendReplay(state.current));

// The page's state, for the end-to-end test.
window.zevraTestPage = { state, send, sendReplay };

render();
connect();
