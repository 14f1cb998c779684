import type { BranchChoice } from "./useBranchChoice.ts";

export function BranchSelect({ choice }: { choice: BranchChoice }) {
  return (
    <select
      className="branch-choice"
      aria-label="Sucursal"
      value={choice.selectedId ?? ""}
      onChange={(event) => choice.select(event.target.value)}
    >
      {choice.selectedId === null ? <option value="" hidden /> : null}
      {choice.branches.map((branch) => (
        <option key={branch.id} value={branch.id}>
          {branch.name}
        </option>
      ))}
    </select>
  );
}
