// The reports area's public surface: its screen.
export { ReportsScreen } from "./ReportsScreen.tsx";
export { saveReportFile } from "./saveFile.ts";
// Other screens that write a file (the audit log) tell the log as this screen does.
export { recordReportExport } from "./reportsApi.ts";
