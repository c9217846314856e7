// Whether the vault on this device has just come down from the account: the
// unlock screen then says which password opens it.
export const arrival = { fromAccount: false };
