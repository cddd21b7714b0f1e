-- Neovim's built-in client against veldrin-lsp: opens a broken file, waits
-- for its diagnostics, checks them, mends the line in the buffer (an
-- incremental change) and waits for the empty list.
-- Run: VELDRIN_LSP=build/veldrin-lsp nvim --headless -u NONE -i NONE -n -c 'luafile THIS'
local function fail(message)
  io.stderr:write('neovim_test: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local ok, problem = pcall(function()
  local dir = vim.fn.tempname()
  vim.fn.mkdir(dir, 'p')
  local file = dir .. '/broken.asm'
  vim.fn.writefile({ 'STOP', 'ADD ]', 'x: CITE 1' }, file)
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local client = vim.lsp.start_client({ name = 'veldrin', cmd = { vim.env.VELDRIN_LSP }, root_dir = dir })
  if client == nil then error('the server did not start') end
  vim.lsp.buf_attach_client(0, client)

  if not vim.wait(10000, function() return #vim.diagnostic.get(0) > 0 end, 20) then
    error('no diagnostics arrived')
  end
  local diagnostics = vim.diagnostic.get(0)
  if #diagnostics ~= 1 then error('expected one diagnostic, got ' .. #diagnostics) end
  local d = diagnostics[1]
  if d.lnum ~= 1 or d.col ~= 4 or d.end_col ~= 5 then
    error(string.format('the diagnostic is at %d:%d-%d', d.lnum, d.col, d.end_col))
  end
  if d.severity ~= vim.diagnostic.severity.ERROR then error('the diagnostic is no error') end
  if not d.message:find("']' is not an operand", 1, true) then error('message: ' .. d.message) end

  vim.api.nvim_buf_set_text(0, 1, 4, 1, 5, { 'x' })
  if not vim.wait(10000, function() return #vim.diagnostic.get(0) == 0 end, 20) then
    error('the mended line kept its diagnostic')
  end
  -- Nothing was written beside the file.
  local entries = vim.fn.readdir(dir)
  if #entries ~= 1 then error('the directory holds ' .. table.concat(entries, ', ')) end
  vim.lsp.stop_client(client)
  vim.wait(5000, function() return vim.lsp.get_client_by_id(client) == nil end, 20)
end)
if not ok then fail(tostring(problem)) end
io.stdout:write('neovim_test: passed\n')
vim.cmd('qall!')
