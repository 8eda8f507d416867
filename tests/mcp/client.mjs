// A real MCP client (the SDK's stdio transport, through bridge.mjs) against the socket given
// as the first argument: initialize, list the tools, call the one named by the second argument
// with the JSON arguments of the third. Prints what it saw as one JSON object.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { fileURLToPath } from "node:url";

const [socketPath, tool, argumentsText] = process.argv.slice(2);
const transport = new StdioClientTransport({
  command: process.execPath,
  args: [fileURLToPath(new URL("./bridge.mjs", import.meta.url)), socketPath],
});
const client = new Client({ name: "revedozovez-test", version: "1.0.0" });
await client.connect(transport);
await client.ping();
const listed = await client.listTools();
const result = await client.callTool({ name: tool, arguments: JSON.parse(argumentsText) });
console.log(
  JSON.stringify({
    server: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    instructions: client.getInstructions(),
    tools: listed.tools,
    result,
  }),
);
await client.close();
