// The session area's public surface: other areas import from here only.
export { AuthProvider, useAuth, type AuthState } from "./AuthProvider.tsx";
export { BusinessProvider, useBusiness, type BusinessState } from "./BusinessProvider.tsx";
export { hasPermission, type BusinessAccess } from "./businessAccess.ts";
export {
  BranchSelect,
  chooseBranch,
  firstActiveBranchId,
  listActiveBranches,
  useBranchChoice,
  type Branch,
  type BranchChoice,
  type BranchScope,
} from "./branches.tsx";
export { SignInScreen } from "./SignInScreen.tsx";
export { NewPasswordScreen } from "./NewPasswordScreen.tsx";
