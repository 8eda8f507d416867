// Joins this process's standard input and output to a Unix socket, the way an agent's MCP
// configuration reaches a server that listens on one.
import net from "node:net";

const socket = net.createConnection(process.argv[2]);
process.stdin.pipe(socket);
socket.pipe(process.stdout);
socket.on("error", (error) => {
  console.error(`bridge: ${error.message}`);
  process.exit(1);
});
socket.on("close", () => process.exit(0));
