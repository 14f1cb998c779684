// Evaluated first: keeps the address fragment before the backend client consumes it.
import "../shared/startAddress.ts";
import "./styles.css";
import { createRoot } from "react-dom/client";
import { App } from "../workspace/App.tsx";

const container = document.getElementById("root");
if (container) createRoot(container).render(<App />);
