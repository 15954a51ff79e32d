// The demo's agent: writes a line in TextEdit, then reads the Notes window, pausing
// between steps so that a viewer can follow it in the preview.
const pause = () => desktop.sleep(1500);

const textEdit = await desktop.focusApp("TextEdit");
await pause();
const page = await textEdit.axSnapshot();
const area = page.find({ role: "AXTextArea" });
await textEdit.axSetValue(area, "Hello from the agent");
await pause();

const notes = await desktop.focusApp("Notes");
await pause();
const window = await notes.axSnapshot();
const titles = window.findAll({ role: "AXButton" }).map((n) => n.label).filter(Boolean);
await pause();

await desktop.focusApp("TextEdit");
const after = await textEdit.axSnapshot();
return { typed: after.find({ role: "AXTextArea" }).value, notesButtons: titles };
