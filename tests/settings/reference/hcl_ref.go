// Reads each file with HCL's own native-syntax parser and prints one line per file: "error",
// "nonliteral" when a value needs variables or functions (or a template that uses them), or
// the top-level attributes whose values are strings, numbers or booleans as a JSON object
// with lowered names (leaving out those that a later block of their name replaces).
package main

import (
	"encoding/json"
	"fmt"
	"os"
	"strings"

	"github.com/hashicorp/hcl/v2"
	"github.com/hashicorp/hcl/v2/hclsyntax"
	"github.com/zclconf/go-cty/cty"
)

// Whether every attribute in the body and the blocks below evaluates without variables or
// functions, as the values of a settings file must.
func literal(body *hclsyntax.Body) bool {
	for _, attr := range body.Attributes {
		if _, d := attr.Expr.Value(nil); d.HasErrors() {
			return false
		}
	}
	for _, block := range body.Blocks {
		if !literal(block.Body) {
			return false
		}
	}
	return true
}

func main() {
	for _, name := range os.Args[1:] {
		src, _ := os.ReadFile(name)
		file, diags := hclsyntax.ParseConfig(src, name, hcl.Pos{Line: 1, Column: 1})
		if diags.HasErrors() {
			fmt.Println("error")
			continue
		}
		if !literal(file.Body.(*hclsyntax.Body)) {
			fmt.Println("nonliteral")
			continue
		}
		out := map[string]string{}
		body := file.Body.(*hclsyntax.Body)
		// Where a block shares an attribute's name (in any case), the later of the two wins:
		// an attribute before the last such block is left out.
		lastBlock := map[string]int{}
		for _, block := range body.Blocks {
			lastBlock[strings.ToLower(block.Type)] = block.TypeRange.Start.Byte
		}
		for key, attr := range body.Attributes {
			if at, ok := lastBlock[strings.ToLower(key)]; ok && at > attr.SrcRange.Start.Byte {
				continue
			}
			v, d := attr.Expr.Value(nil)
			if d.HasErrors() || v.IsNull() || !v.IsKnown() {
				continue
			}
			switch v.Type() {
			case cty.String:
				out[strings.ToLower(key)] = v.AsString()
			case cty.Number:
				out[strings.ToLower(key)] = v.AsBigFloat().Text('g', -1)
			case cty.Bool:
				out[strings.ToLower(key)] = fmt.Sprint(v.True())
			}
		}
		text, _ := json.Marshal(out)
		fmt.Println(string(text))
	}
}
