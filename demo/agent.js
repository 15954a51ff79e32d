// The demo's agent: adds a note in Notes, types a line into TextEdit while Notes stays in
// front (typing into an app in the background shows letter by letter), then brings
// TextEdit forward and reads back what it typed. It pauses between steps so that a
// viewer can follow it in the previews.
const pause = () => desktop.sleep(1200);

const notes = await desktop.focusApp("Notes");
await pause();
const list = await notes.axSnapshot();
await notes.axPress(list.find({ role: "AXButton", label: "New Note" }));
await pause();

const textEdit = await desktop.bindApp("TextEdit");
const page = await textEdit.axSnapshot();
await textEdit.axSetValue(page.find({ role: "AXTextArea" }), "Hello from the agent");
await pause();

await desktop.focusApp("TextEdit");
const typed = (await textEdit.axSnapshot()).find({ role: "AXTextArea" }).value;
const count = (await notes.axSnapshot()).find({ role: "AXStaticText", value: /^\d+ notes$/ });
return { typed, notes: count?.value };
